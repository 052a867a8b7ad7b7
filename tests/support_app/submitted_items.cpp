/*
 * Keeps a list of the items that pass through ImGui::ItemAdd: the linker redirects calls to the
 * wrapper at the end, which runs the real function and records the item under the current context.
 * Each list covers one frame and is emptied by the first item recorded in another. shared_item_ids
 * groups the list by window and identifier and describes each clash by position and drawn text.
 * Items hold plain window pointers, so they must be read while their context is alive.
 */
#include "submitted_items.h"

#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "drawn_quads.h"
#include "frame_audit.h"

namespace qmtest {

namespace {

struct ContextItems {
  // No frame count is negative, so the first item recorded for a context takes the reset path.
  int frame = -1;
  std::vector<SubmittedItem> items;
};

std::unordered_map<ImGuiContext*, ContextItems>& per_context() {
  static std::unordered_map<ImGuiContext*, ContextItems> map;
  return map;
}

void record(const ImRect& bb, ImGuiID id, bool shown) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // Identifier 0 is what ImGui gives items without one, such as plain text; they would all seem to
  // clash.
  if (!ctx || id == 0 || !ctx->CurrentWindow) return;
  ContextItems& mine = per_context()[ctx];
  if (mine.frame != ctx->FrameCount) {
    mine.frame = ctx->FrameCount;
    mine.items.clear();
  }
  ImGuiWindow* w = ctx->CurrentWindow;
  const bool disabled = (ctx->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  // The clipping rectangle is copied now because the window's own changes as drawing goes on.
  mine.items.push_back({id, w, bb, w->ClipRect, shown, disabled});
}

// The text drawn inside `r` in `w`, to name an item in a message.
std::string text_inside(const ImGuiWindow& w, const ImRect& r) {
  // A glyph belongs to the item when its centre lies inside, so one that slightly overhangs the
  // edge still counts.
  std::vector<DrawnGlyph> inside;
  for (const DrawnGlyph& g : drawn_glyphs(w))
    if (r.Contains(ImVec2((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2))) inside.push_back(g);
  std::string out;
  for (const std::string& t : drawn_texts(inside)) out += (out.empty() ? "" : " ") + t;
  return out;
}

}  // namespace

const std::vector<SubmittedItem>& submitted_items() {
  // Gives the returned reference something to refer to when the context has recorded nothing.
  static const std::vector<SubmittedItem> none;
  auto it = per_context().find(ImGui::GetCurrentContext());
  return it == per_context().end() ? none : it->second.items;
}

std::vector<std::string> shared_item_ids(const std::function<bool(const ImGuiWindow&)>& wanted) {
  // The window is part of the key, so the same identifier in two windows is no clash, even under
  // one root.
  std::map<std::pair<ImGuiWindow*, ImGuiID>, std::vector<const SubmittedItem*>> by_id;
  for (const SubmittedItem& item : submitted_items())
    if (item.window->RootWindow && wanted(*item.window->RootWindow)) by_id[{item.window, item.id}].push_back(&item);
  std::vector<std::string> faults;
  for (const auto& [key, items] : by_id) {
    if (items.size() < 2) continue;
    std::string where;
    for (const SubmittedItem* item : items)
      where += fmt::format(" [{:.0f},{:.0f} \"{}\"]", item->rect.Min.x, item->rect.Min.y,
                           text_inside(*item->window, item->rect));
    faults.push_back(fmt::format("{}: {} items share the identifier {:08X}:{}", key.first->Name, items.size(),
                                 key.second, where));
  }
  return faults;
}

}  // namespace qmtest

// ImGui::ItemAdd, wrapped at link time (see the header).
extern "C" bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                        ImGuiItemFlags extra_flags);
// The mangled name encodes the parameter types, so the wrapper, the real function and the linker
// option must all change if ItemAdd's signature does.
extern "C" bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                        ImGuiItemFlags extra_flags) {
  const bool shown = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, extra_flags);
  qmtest::record(bb, id, shown);
  return shown;
}
