#include "app/editor_window/text_area.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/kit/fonts.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// No horizontal scrolling: past this many bytes a line is out of view at
// any width, so layout and drawing stop there.
constexpr uint64_t kDrawnLineBytes = 4096;

bool continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

uint64_t clip_end(std::string_view text, uint64_t begin, uint64_t end) {
  if (end - begin <= kDrawnLineBytes) return end;
  uint64_t at = begin + kDrawnLineBytes;
  while (at > begin && continuation(text[at])) --at;
  return at;
}

float width_of(ImFont* font, float size, std::string_view bytes) {
  if (bytes.empty()) return 0;
  const std::string shown = kit_drawable_text(bytes);
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
}

// The x of a byte offset on its line [line_start, line_end), from the line's start.
float x_of(ImFont* font, float size, std::string_view text, uint64_t line_start, uint64_t line_end, uint64_t at) {
  const uint64_t shown_end = clip_end(text, line_start, line_end);
  const std::string_view line = text.substr(line_start, shown_end - line_start);
  if (text_needs_shaping(line)) {
    if (at > shown_end) return 1e6f;
    return shaped_cursor_x(kit_shape_text(line), at - line_start, line.size());
  }
  const uint64_t end = clip_end(text, line_start, at);
  const float x = width_of(font, size, text.substr(line_start, end - line_start));
  return end < at ? x + 1e6f : x;
}

// The character boundary nearest to `x` on the line [begin, end).
uint64_t offset_at_x(ImFont* font, float size, std::string_view text, uint64_t begin, uint64_t end, float x) {
  end = clip_end(text, begin, end);
  if (const std::string_view line = text.substr(begin, end - begin); text_needs_shaping(line))
    return begin + shaped_offset_at_x(kit_shape_text(line), x, line.size());
  float pen = 0;
  uint64_t at = begin;
  while (at < end) {
    uint64_t next = at + 1;
    while (next < end && continuation(text[next])) ++next;
    const float w = width_of(font, size, text.substr(at, next - at));
    if (x < pen + w / 2) return at;
    pen += w;
    at = next;
  }
  return at;
}

// The clipboard's text as the document holds it: LF breaks only.
std::string clipboard_text() {
  const char* raw = ImGui::GetClipboardText();
  std::string out;
  if (!raw) return out;
  for (const char* c = raw; *c; ++c) {
    if (*c == '\r') {
      out += '\n';
      if (c[1] == '\n') ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

// Typed text without control characters (tab and line feed stay).
std::string typed_text(const TextAreaState& st) {
  std::string out;
  auto keep = [&](char32_t c) { return c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7F); };
  // The window's own text events keep characters above U+FFFF whole; where a
  // frame has none (text given to the framework directly), its queue serves.
  if (st.typed && !st.typed->empty()) {
    for (const std::string& s : *st.typed)
      for (const char c : s)
        if (keep(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) out += c;
    return out;
  }
  for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) {
    if (!keep(c)) continue;
    append_utf8(out, c);
  }
  return out;
}

struct Keys {
  bool ctrl, shift, alt;
  const std::vector<bool>& held_before;  // keys down when the area appeared, not let go since
  // A press of the key, the framework's repeats included.
  bool pressed(ImGuiKey key) const {
    const int index = ImGui::GetKeyIndex(key);
    if (index >= 0 && static_cast<size_t>(index) < held_before.size() && held_before[static_cast<size_t>(index)])
      return false;
    return ImGui::IsKeyPressed(index, true);
  }
};

// Keys that move the cursor; true when one did.
bool handle_moves(std::string_view text, TextEditSession& edit, Keys k, uint64_t page_lines, int& page_dir) {
  struct Binding {
    ImGuiKey key;
    CursorMove plain, with_ctrl;
  };
  static constexpr Binding kMoves[] = {
      {ImGuiKey_LeftArrow, CursorMove::Left, CursorMove::WordLeft},
      {ImGuiKey_RightArrow, CursorMove::Right, CursorMove::WordRight},
      {ImGuiKey_UpArrow, CursorMove::Up, CursorMove::Up},
      {ImGuiKey_DownArrow, CursorMove::Down, CursorMove::Down},
      {ImGuiKey_Home, CursorMove::LineStart, CursorMove::TextStart},
      {ImGuiKey_End, CursorMove::LineEnd, CursorMove::TextEnd},
      {ImGuiKey_PageUp, CursorMove::PageUp, CursorMove::PageUp},
      {ImGuiKey_PageDown, CursorMove::PageDown, CursorMove::PageDown},
  };
  bool moved = false;
  for (const Binding& b : kMoves) {
    if (!k.pressed(b.key)) continue;
    edit.move(text, k.ctrl ? b.with_ctrl : b.plain, k.shift, page_lines);
    if (b.key == ImGuiKey_PageUp) page_dir = -1;
    if (b.key == ImGuiKey_PageDown) page_dir = 1;
    moved = true;
  }
  return moved;
}

// Editing keys, the clipboard and the history; true when the text changed.
bool handle_edits(std::string& text, TextEditSession& edit, Keys k, bool read_only, const std::string& typed) {
  const uint64_t before = edit.revision();
  const bool shortcut = k.ctrl && !k.alt;
  if (shortcut && k.pressed(ImGuiKey_A)) edit.select_all(text);
  const bool copy = (shortcut && k.pressed(ImGuiKey_C)) || (k.ctrl && k.pressed(ImGuiKey_Insert));
  const bool cut = (shortcut && k.pressed(ImGuiKey_X)) || (k.shift && !k.ctrl && k.pressed(ImGuiKey_Delete));
  const bool paste = (shortcut && k.pressed(ImGuiKey_V)) || (k.shift && !k.ctrl && k.pressed(ImGuiKey_Insert));
  if ((copy || cut) && !edit.selection().empty()) ImGui::SetClipboardText(std::string(edit.selected(text)).c_str());
  if (read_only) return false;
  if (cut && !edit.selection().empty()) edit.insert(text, {});
  if (paste) edit.insert(text, clipboard_text());
  if (shortcut && k.pressed(ImGuiKey_Z)) k.shift ? (void)edit.redo(text) : (void)edit.undo(text);
  if (shortcut && k.pressed(ImGuiKey_Y)) edit.redo(text);
  if (k.pressed(ImGuiKey_Backspace)) edit.erase_backward(text, k.ctrl);
  if (k.pressed(ImGuiKey_Delete) && !cut) edit.erase_forward(text, k.ctrl);
  if ((k.pressed(ImGuiKey_Enter) || k.pressed(ImGuiKey_KeyPadEnter)) && !k.ctrl && !k.alt) edit.insert(text, "\n", true);
  if (k.pressed(ImGuiKey_Tab) && !k.ctrl && !k.alt) edit.insert(text, "\t", true);
  if (!typed.empty() && !shortcut) edit.insert(text, typed, true);
  return edit.revision() != before;
}

}  // namespace

TextAreaReport editor_text_box(std::string& text, TextAreaState& st, bool read_only, float height,
                               const ThemePalette& p) {
  TextAreaReport report;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiIO& io = g.IO;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  TextEditSession& edit = st.edit;
  const LineIndex& lines = edit.lines();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const float line_h = ImGui::GetTextLineHeight();
  const ImGuiID id = window->GetID("##text");
  st.id = id;
  const ImVec2 pad = g.Style.FramePadding;
  const ImVec2 origin = window->DC.CursorPos;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImRect box(origin, ImVec2(origin.x + width, origin.y + height));
  ImGui::ItemSize(box);
  ImGui::ItemAdd(box, id);
  const bool hovered = ImGui::ItemHoverable(box, id);
  if (hovered) g.MouseCursor = ImGuiMouseCursor_TextInput;
  const ImVec2 text_at(origin.x + pad.x, origin.y + pad.y);
  st.text_x = text_at.x;
  st.text_y = text_at.y;
  st.line_height = line_h;

  auto take_keyboard = [&] {
    // A field that takes the keyboard back starts afresh (its text
    // selected), as after any other text widget.
    g.InputTextState.ID = 0;
    ImGui::SetActiveID(id, window);
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
  };
  // A key already down when the area first shows was pressed for what
  // opened the editor (the Enter that confirmed "New file"): it counts once
  // let go and pressed again.
  if (!st.shown_before) {
    st.held_before.assign(std::size(io.KeysDown), false);
    for (size_t i = 0; i < st.held_before.size(); ++i) st.held_before[i] = io.KeysDown[i];
    st.shown_before = true;
  } else {
    for (size_t i = 0; i < st.held_before.size(); ++i)
      if (!io.KeysDown[i]) st.held_before[i] = false;
  }
  if (st.take_focus) {
    take_keyboard();
    st.take_focus = false;
  }
  auto offset_at_mouse = [&]() -> uint64_t {
    const float y = io.MousePos.y - text_at.y;
    const int64_t last = static_cast<int64_t>(lines.count()) - 1;
    const uint64_t line = static_cast<uint64_t>(std::clamp<int64_t>(static_cast<int64_t>(std::floor(y / line_h)), 0, last));
    return offset_at_x(font, size, text, lines.start(line), lines.end(text, line), io.MousePos.x - text_at.x);
  };
  if (hovered && io.MouseClicked[0]) {
    take_keyboard();
    const uint64_t at = offset_at_mouse();
    if (io.MouseDoubleClicked[0])
      edit.select_word_at(text, at);
    else if (io.KeyShift)
      edit.select(text, {edit.selection().anchor, at});
    else
      edit.select(text, {at, at});
    st.dragging = !io.MouseDoubleClicked[0];
  } else if (g.ActiveId == id && io.MouseClicked[0] && !hovered) {
    ImGui::ClearActiveID();
  }
  const bool active = g.ActiveId == id;
  if (!io.MouseDown[0]) st.dragging = false;
  const float view_top = window->Scroll.y;
  const float view_h = window->InnerRect.GetHeight();
  const uint64_t page_lines = std::max<uint64_t>(static_cast<uint64_t>(view_h / line_h), 2) - 1;
  int page_dir = 0;
  if (active) {
    // What InputText asks of the framework while it edits: buttons under
    // the pointer still take clicks, the keys below are ours, and the
    // system sends typed text.
    g.ActiveIdAllowOverlap = !io.MouseDown[0];
    g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    g.ActiveIdUsingKeyInputMask |= (ImU64(1) << ImGuiKey_Home) | (ImU64(1) << ImGuiKey_End) |
                                   (ImU64(1) << ImGuiKey_PageUp) | (ImU64(1) << ImGuiKey_PageDown) |
                                   (ImU64(1) << ImGuiKey_Tab);
    g.WantTextInputNextFrame = 1;
    if (st.dragging && !io.MouseClicked[0]) {
      const uint64_t at = offset_at_mouse();
      if (at != edit.selection().cursor) {
        edit.select(text, {edit.selection().anchor, at});
        st.scroll_to_cursor = true;
      }
    }
    const Keys k{io.KeyCtrl, io.KeyShift, io.KeyAlt, st.held_before};
    if (handle_moves(text, edit, k, page_lines, page_dir)) st.scroll_to_cursor = true;
    const std::string typed = typed_text(st);
    if (handle_edits(text, edit, k, read_only, typed)) {
      report.changed = true;
      st.scroll_to_cursor = true;
    }
    // The typed text was ours; no widget drawn later may type it again.
    io.InputQueueCharacters.resize(0);
  }
  st.typed.reset();

  const TextSelection sel = edit.selection();
  const uint64_t cursor_line = lines.line_of(sel.cursor);
  if (page_dir != 0) {
    // The page moves with the cursor, which keeps its row on the screen.
    ImGui::SetScrollY(std::max(0.0f, view_top + float(page_dir) * float(page_lines) * line_h));
  } else if (st.scroll_to_cursor) {
    const float y = text_at.y - window->DC.CursorStartPos.y + float(cursor_line) * line_h;
    if (y < view_top) ImGui::SetScrollY(y);
    else if (y + line_h > view_top + view_h) ImGui::SetScrollY(y + line_h - view_h);
  }
  st.scroll_to_cursor = false;

  // Only the lines in view are laid out and drawn.
  ImDrawList* draw = window->DrawList;
  const ImRect clip(ImVec2(std::max(box.Min.x, window->ClipRect.Min.x), std::max(box.Min.y, window->ClipRect.Min.y)),
                    ImVec2(std::min(box.Max.x, window->ClipRect.Max.x), std::min(box.Max.y, window->ClipRect.Max.y)));
  const ImVec4 clip4(clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y);
  const float first_f = std::max(0.0f, (clip.Min.y - text_at.y) / line_h);
  const uint64_t first = std::min<uint64_t>(static_cast<uint64_t>(first_f), lines.count() - 1);
  const uint64_t last = std::min<uint64_t>(lines.count(), first + static_cast<uint64_t>(view_h / line_h) + 2);
  const ImU32 text_col = to_u32(p.text);
  Color32 sel_colour = p.accent;
  sel_colour.a = active ? 90 : 55;
  const ImU32 sel_col = to_u32(sel_colour);
  const float space_w = std::max(1.0f, font->GetCharAdvance(' '));
  for (uint64_t line = first; line < last; ++line) {
    const uint64_t begin = lines.start(line);
    const uint64_t end = lines.end(text, line);
    const float y = text_at.y + float(line) * line_h;
    if (!sel.empty() && sel.begin() <= end && sel.end() >= begin) {
      const uint64_t a = std::max(sel.begin(), begin), b = std::min(sel.end(), end);
      const bool through_break = sel.end() > end;  // the LF is selected too
      const uint64_t shown_end = clip_end(text, begin, end);
      const std::string_view line_text = std::string_view(text).substr(begin, shown_end - begin);
      if ((a < b || through_break) && text_needs_shaping(line_text)) {
        // In mixed directions a selection may fall apart on the screen: each glyph is marked.
        const ShapedText shaped = kit_shape_text(line_text);
        for (const ShapedGlyph& g : shaped.glyphs)
          if (begin + g.cluster >= a && begin + g.cluster < b)
            draw->AddRectFilled(ImVec2(text_at.x + g.x, y), ImVec2(text_at.x + g.x + g.advance, y + line_h), sel_col);
        if (through_break)
          draw->AddRectFilled(ImVec2(text_at.x + shaped.width, y), ImVec2(text_at.x + shaped.width + space_w * 0.5f, y + line_h),
                              sel_col);
      } else if (a < b || through_break) {
        const float x0 = x_of(font, size, text, begin, end, a);
        const float x1 = x_of(font, size, text, begin, end, b) + (through_break ? space_w * 0.5f : 0.0f);
        draw->AddRectFilled(ImVec2(text_at.x + x0, y), ImVec2(text_at.x + std::min(x1, clip.Max.x - text_at.x), y + line_h),
                            sel_col);
      }
    }
    const uint64_t shown_end = clip_end(text, begin, end);
    if (shown_end > begin)
      kit_add_text(draw, ImVec2(text_at.x, y), text_col, std::string_view(text).substr(begin, shown_end - begin), &clip4);
  }
  if (active && cursor_line >= first && cursor_line < last) {
    const float x =
        text_at.x + x_of(font, size, text, lines.start(cursor_line), lines.end(text, cursor_line), sel.cursor);
    const float y = text_at.y + float(cursor_line) * line_h;
    st.cursor_x = x;
    if (x < clip.Max.x) {
      draw->AddLine(ImVec2(x, y), ImVec2(x, y + line_h - 1), text_col, 1.0f);
      g.PlatformImePos = ImVec2(x - 1.0f, y);
    }
  }
  return report;
}

}  // namespace quillmoor
