#include "app/kit/bar_rows.h"

#include <algorithm>
#include <cmath>

namespace quillmoor {

ImGuiID BarRows::storage_id(std::string_view what) const {
  std::string key = "bar_rows:" + id_ + ":";
  key += what;
  return ImGui::GetID(key.c_str());
}

BarRows::BarRows(std::string_view id, const BarRowsLayout& layout, ShownControls* shown)
    : id_(id), layout_(layout), shown_(shown) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const int count = storage->GetInt(storage_id("count"), 0);
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    Placed p;
    p.key = static_cast<ImGuiID>(storage->GetInt(storage_id("key" + n), 0));
    p.width = storage->GetFloat(storage_id("width" + n), 0);
    p.separator = storage->GetBool(storage_id("sep" + n), false);
    p.at_right_end = storage->GetBool(storage_id("end" + n), false);
    last_.push_back(p);
  }
  const float s = layout_.spacing;
  // The first row, from the right edge: the controls kept at the right end
  // when some are (the others then start the row from the left), else the
  // last always and those before it while they leave the title its room.
  const bool marked = std::any_of(last_.begin(), last_.end(), [](const Placed& p) { return p.at_right_end; });
  size_t first_in_row = last_.size();
  float x = layout_.right;
  for (size_t j = last_.size(); j-- > 0;) {
    if (marked && !last_[j].at_right_end) break;
    if (!marked && j + 1 < last_.size() && x - last_[j].width < layout_.first_row_left) break;
    last_[j].at = ImVec2(x - last_[j].width, 0);  // below `top`
    x -= last_[j].width + s;
    first_in_row = j;
  }
  first_row_start_ = first_in_row < last_.size() ? last_[first_in_row].at.x : layout_.right;
  if (first_in_row < last_.size() && last_[first_in_row].separator) {
    last_[first_in_row].hidden = true;
    first_row_start_ = first_in_row + 1 < last_.size() ? last_[first_in_row + 1].at.x : layout_.right;
  }
  // The others in order from the left edge: on the first row before the
  // right end when it has no title, then on rows below.
  int row = marked ? 0 : 1;
  x = marked ? layout_.first_row_left : layout_.left;
  float row_right = marked ? first_row_start_ - s : layout_.right;
  bool row_empty = true;
  for (size_t i = 0; i < first_in_row; ++i) {
    Placed& p = last_[i];
    if (row_empty && p.separator) {
      p.hidden = true;  // never at the start of a row
      continue;
    }
    if (x + p.width > row_right && (!row_empty || row == 0)) {
      ++row;
      x = layout_.left;
      row_right = layout_.right;
      row_empty = true;
      if (p.separator) {
        p.hidden = true;
        continue;
      }
    }
    p.at = ImVec2(x, layout_.row_pitch * float(row));
    x += p.width + s;
    row_empty = false;
    rows_ = std::max(rows_, row + 1);
  }
  // Nor at the end of one.
  for (size_t i = 0; i < first_in_row; ++i) {
    if (!last_[i].separator || last_[i].hidden) continue;
    size_t next = i + 1;
    while (next < first_in_row && last_[next].hidden) ++next;
    if (next >= first_in_row || last_[next].at.y != last_[i].at.y) last_[i].hidden = true;
  }
}

void BarRows::item(std::string_view key, const std::function<void()>& draw, BarItem kind) {
  const bool separator = kind == BarItem::Separator;
  const ImGuiID id = storage_id(key);
  const Placed* placed = nullptr;
  for (const Placed& p : last_)
    if (p.key == id) placed = &p;
  Placed p;
  p.key = id;
  p.separator = separator;
  p.at_right_end = kind == BarItem::AtRightEnd;
  if (placed && placed->hidden) {
    p.width = placed->width;  // not drawn: its width stays for when it is
    now_.push_back(p);
    return;
  }
  // A control new since the last frame goes after the one before it (the
  // first after the title); the next frame places it.
  if (placed)
    ImGui::SetCursorScreenPos(ImVec2(placed->at.x, layout_.top + placed->at.y));
  else if (!now_.empty())
    ImGui::SameLine();
  else
    ImGui::SetCursorScreenPos(ImVec2(layout_.first_row_left, layout_.top));
  ImGui::BeginGroup();
  draw();
  ImGui::EndGroup();
  p.width = ImGui::GetItemRectSize().x;
  if (shown_) note_shown_control(shown_, 0, std::string(key));
  now_.push_back(p);
}

bool BarRows::finish() {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  bool changed = now_.size() != last_.size();
  storage->SetInt(storage_id("count"), static_cast<int>(now_.size()));
  for (size_t i = 0; i < now_.size(); ++i) {
    const std::string n = std::to_string(i);
    changed = changed || now_[i].key != last_[i].key || now_[i].at_right_end != last_[i].at_right_end ||
              std::abs(now_[i].width - last_[i].width) > 0.5f;
    storage->SetInt(storage_id("key" + n), static_cast<int>(now_[i].key));
    storage->SetFloat(storage_id("width" + n), now_[i].width);
    storage->SetBool(storage_id("sep" + n), now_[i].separator);
    storage->SetBool(storage_id("end" + n), now_[i].at_right_end);
  }
  return changed;
}

}  // namespace quillmoor
