#include "app/kit/text_field.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "app/kit/fonts.h"
#include "app/kit/text_shaping.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

struct FieldState {
  TextStandIns stand_ins;  // for fields over plain text
  float scroll = 0;        // of the shaped text, pixels
  int frame = 0;           // last frame it was shown
};

struct ContextFields {
  std::vector<std::string> typed;
  int typed_frame = -1;
  std::unordered_map<ImGuiID, FieldState> fields;
  std::unordered_map<ImGuiID, int> shown;  // every field by the last frame it was drawn in
  FieldEnd last_end = FieldEnd::Held;
  int last_end_frame = -1;
  std::vector<std::pair<int, float>> kept;  // key index, its time down before it was kept
  ImGuiID forgotten = 0;                    // the field that ended last, its caret dropped
  std::vector<std::pair<ImVec2, ImVec2>> frames;  // the fields drawn in frame `frames_frame`
  int frames_frame = -1;
};

std::unordered_map<ImGuiContext*, ContextFields>& all_fields() {
  static std::unordered_map<ImGuiContext*, ContextFields> map;
  return map;
}

ContextFields& context_fields() { return all_fields()[ImGui::GetCurrentContext()]; }

FieldState& field_state(ImGuiID id) {
  ContextFields& c = context_fields();
  const int now = ImGui::GetFrameCount();
  if (c.fields.size() > 64)  // fields that are no longer shown
    std::erase_if(c.fields, [&](const auto& entry) { return now - entry.second.frame > 2; });
  FieldState& st = c.fields[id];
  st.frame = now;
  return st;
}

// What was typed this frame, in edit form, when it holds characters the
// framework's queue cannot carry; empty otherwise.
std::string wide_typed_text(TextStandIns& stand_ins) {
  const ContextFields& c = context_fields();
  if (c.typed_frame != ImGui::GetFrameCount()) return {};
  std::string typed;
  for (const std::string& t : c.typed) typed += t;
  bool wide = false;
  for (size_t i = 0; i < typed.size() && !wide;) wide = decode_utf8_at(typed, i) > 0xFFFF;
  if (!wide) return {};
  std::string edit = to_edit_text(typed, stand_ins);
  std::erase_if(edit, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
  return edit;
}

struct Insertion {
  std::string text;
  ImGuiInputTextCallback user = nullptr;
  void* user_data = nullptr;
  ImGuiInputTextFlags user_flags = 0;
};

int insert_typed(ImGuiInputTextCallbackData* data) {
  auto* ins = static_cast<Insertion*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && !ins->text.empty()) {
    const int lo = std::min(data->SelectionStart, data->SelectionEnd);
    const int hi = std::max(data->SelectionStart, data->SelectionEnd);
    if (lo != hi) {
      data->DeleteChars(lo, hi - lo);
      data->CursorPos = lo;
    }
    data->InsertChars(data->CursorPos, ins->text.data(), ins->text.data() + ins->text.size());
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
    ins->text.clear();
  }
  if (!ins->user || !(data->EventFlag & ins->user_flags)) return 0;
  data->UserData = ins->user_data;
  const int r = ins->user(data);
  data->UserData = ins;
  return r;
}

// The field needs the kit to draw it: ImGui would draw it unshaped or
// show stand-ins as boxes.
bool kit_draws(std::string_view edit, const TextStandIns& stand_ins) {
  if (is_ascii(edit)) return false;
  for (size_t i = 0; i < edit.size();)
    if (stand_in_original(decode_utf8_at(edit, i), stand_ins)) return true;
  return text_needs_shaping(edit);
}

// The shown text of `edit`, and for each of its characters (ImGui's
// positions count characters) the byte offset where it starts there.
struct ShownText {
  std::string text;
  std::vector<uint32_t> starts;  // one per character, then the end
};

ShownText shown_text(std::string_view edit, const TextStandIns& stand_ins) {
  ShownText out;
  out.text.reserve(edit.size());
  for (size_t i = 0; i < edit.size();) {
    out.starts.push_back(uint32_t(out.text.size()));
    const size_t from = i;
    const char32_t cp = decode_utf8_at(edit, i);
    if (const std::string* original = stand_in_original(cp, stand_ins))
      out.text += *original;
    else
      out.text.append(edit.substr(from, i - from));
  }
  out.starts.push_back(uint32_t(out.text.size()));
  return out;
}

int character_at(const ShownText& shown, uint64_t offset) {
  const auto it = std::upper_bound(shown.starts.begin(), shown.starts.end(), uint32_t(offset));
  return std::max(0, int(it - shown.starts.begin()) - 1);
}

// The field's frame: the item less the label ImGui draws on its right.
ImRect field_frame(const char* label) {
  ImGuiContext& g = *GImGui;
  ImRect frame = g.LastItemData.Rect;
  const char* label_end = ImGui::FindRenderedTextEnd(label);
  if (label_end != label) frame.Max.x -= g.Style.ItemInnerSpacing.x + ImGui::CalcTextSize(label, label_end).x;
  return frame;
}

// Follows the mouse in the shaped text as ImGui does in its own layout: a
// click places the cursor (Shift extends), a drag extends the selection.
void follow_mouse(ImGuiInputTextState& state, const ImRect& frame, const ShownText& shown, const ShapedText& shaped,
                  float text_x) {
  const ImGuiIO& io = ImGui::GetIO();
  if (state.SelectedAllMouseLock || io.MouseDoubleClicked[0]) return;
  const bool click = io.MouseClicked[0] && frame.Contains(io.MousePos);
  const bool drag = !io.MouseClicked[0] && io.MouseDown[0] && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0);
  if (!click && !drag) return;
  const int at = character_at(shown, shaped_offset_at_x(shaped, io.MousePos.x - text_x, shown.text.size()));
  if (click && !io.KeyShift) {
    state.Stb.select_start = at;
  } else if (state.Stb.select_start == state.Stb.select_end) {
    state.Stb.select_start = state.Stb.cursor;
  }
  state.Stb.cursor = state.Stb.select_end = at;
  state.Stb.has_preferred_x = 0;
}

void draw_field(ImGuiID id, const char* label, std::string_view edit, const TextStandIns& stand_ins,
                ImGuiInputTextFlags flags) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  if (g.LastItemData.ID != id) return;  // not laid out (a collapsed or hidden window)
  const ImRect frame = field_frame(label);
  const ImVec2 pad = g.Style.FramePadding;
  const float inner_w = std::max(1.0f, frame.GetWidth() - 2 * pad.x);
  const ShownText shown = shown_text(edit, stand_ins);
  if (shown.text.empty()) return;  // ImGui drew the hint, if any
  const ShapedText shaped = kit_shape_text(shown.text);
  ImGuiInputTextState* state = g.ActiveId == id ? ImGui::GetInputTextState(id) : nullptr;
  FieldState& st = field_state(id);
  if (!state) st.scroll = 0;
  ImVec2 origin(frame.Min.x + pad.x, frame.Min.y + pad.y);
  float cursor_x = 0;
  if (state) {
    const int chars = int(shown.starts.size()) - 1;
    follow_mouse(*state, frame, shown, shaped, origin.x - st.scroll);
    state->CursorClamp();
    const int cursor = std::clamp(state->Stb.cursor, 0, chars);
    cursor_x = shaped_cursor_x(shaped, shown.starts[size_t(cursor)], shown.text.size());
    if (cursor_x - st.scroll > inner_w - 1) st.scroll = cursor_x - inner_w + 1;
    if (cursor_x - st.scroll < 0) st.scroll = cursor_x;
    st.scroll = std::clamp(st.scroll, 0.0f, std::max(0.0f, shaped.width - inner_w + 1));
  }
  const float text_x = origin.x - st.scroll;
  ImDrawList* dl = window->DrawList;
  dl->PushClipRect(frame.Min, frame.Max, true);
  const float line_h = g.FontSize;
  if (state && state->HasSelection()) {
    const int chars = int(shown.starts.size()) - 1;
    const uint32_t a = shown.starts[size_t(std::clamp(std::min(state->Stb.select_start, state->Stb.select_end), 0, chars))];
    const uint32_t b = shown.starts[size_t(std::clamp(std::max(state->Stb.select_start, state->Stb.select_end), 0, chars))];
    const ImU32 bg = ImGui::GetColorU32(ImGuiCol_TextSelectedBg, (flags & ImGuiInputTextFlags_ReadOnly) ? 0.6f : 1.0f);
    // In mixed directions a selection may fall apart on the screen: each glyph is marked.
    for (const ShapedGlyph& glyph : shaped.glyphs)
      if (glyph.cluster >= a && glyph.cluster < b)
        dl->AddRectFilled(ImVec2(text_x + glyph.x, origin.y), ImVec2(text_x + glyph.x + glyph.advance, origin.y + line_h), bg);
  }
  const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
  kit_add_shaped_text(dl, ImVec2(text_x, origin.y), ImGui::GetColorU32(ImGuiCol_Text), shown.text, &clip);
  if (state) {
    const bool blink_on = !g.IO.ConfigInputTextCursorBlink || state->CursorAnim <= 0.0f ||
                          std::fmod(state->CursorAnim, 1.20f) <= 0.80f;
    const float x = std::round(text_x + cursor_x);
    if (blink_on && !(flags & ImGuiInputTextFlags_ReadOnly))
      dl->AddRectFilled(ImVec2(x, origin.y + 0.5f), ImVec2(x + 1, origin.y + line_h - 1.5f), ImGui::GetColorU32(ImGuiCol_Text));
    g.PlatformImePos = ImVec2(x - 1.0f, origin.y);
  }
  dl->PopClipRect();
}

// A key kept by the field it ended counts as down since forever: ImGui
// reports neither a press nor a repeat of it until it is let go.
constexpr float kKeptKey = FLT_MAX;

bool pressed_now(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, true);
}

void keep_key(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  if (index < 0 || !ImGui::IsKeyPressed(index, true)) return;
  float& down = ImGui::GetIO().KeysDownDuration[index];
  context_fields().kept.emplace_back(index, down);
  down = kKeptKey;
}

// A field (re)opened after it was not drawn starts as on its first showing:
// ImGui would give it back the caret and selection of its last edit, and a
// name typed into a dialog opened again would land inside the proposed one.
void start_afresh_when_new(ImGuiID id) {
  ContextFields& c = context_fields();
  const int now = ImGui::GetFrameCount();
  if (c.shown.size() > 256) std::erase_if(c.shown, [&](const auto& entry) { return now - entry.second > 2; });
  auto [it, fresh] = c.shown.try_emplace(id, now);
  const bool shown_before = !fresh && it->second >= now - 1;
  it->second = now;
  ImGuiContext& g = *GImGui;
  if (!shown_before && g.InputTextState.ID == id && g.ActiveId != id) g.InputTextState.ID = 0;
}

// Right after a field: how it let go of the keyboard, its ending key kept.
// A field that let go starts afresh when it takes the keyboard again (its
// text selected when code gives it the keyboard), as on its first turn.
void note_field_end(ImGuiID id) {
  ContextFields& c = context_fields();
  c.last_end_frame = ImGui::GetFrameCount();
  c.last_end = FieldEnd::Held;
  c.kept.clear();
  c.forgotten = 0;
  if (!ImGui::IsItemDeactivated()) return;
  ImGuiContext& g = *GImGui;
  if (g.InputTextState.ID == id && g.ActiveId != id) {
    g.InputTextState.ID = 0;
    c.forgotten = id;
  }
  if (pressed_now(ImGuiKey_Enter) || pressed_now(ImGuiKey_KeyPadEnter))
    c.last_end = FieldEnd::Enter;
  else if (pressed_now(ImGuiKey_Escape))
    c.last_end = FieldEnd::Escape;
  else
    c.last_end = FieldEnd::Other;
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter, ImGuiKey_Escape}) keep_key(key);
}

bool imgui_field(const char* label, std::string& text, const FieldOptions& o, ImGuiInputTextFlags flags,
                 ImGuiInputTextCallback callback, void* user_data) {
  return o.hint ? ImGui::InputTextWithHint(label, o.hint, &text, flags, callback, user_data)
                : ImGui::InputText(label, &text, flags, callback, user_data);
}

// While a field is being edited, the clipboard goes through its stand-ins:
// a pasted emoji is not turned into U+FFFD, and a copy gives the emoji, not
// its stand-in.
class ClipboardBridge {
 public:
  explicit ClipboardBridge(TextStandIns& stand_ins) : io_(ImGui::GetIO()), stand_ins_(stand_ins) {
    get_ = io_.GetClipboardTextFn;
    set_ = io_.SetClipboardTextFn;
    user_ = io_.ClipboardUserData;
    io_.GetClipboardTextFn = [](void* self) { return static_cast<ClipboardBridge*>(self)->get(); };
    io_.SetClipboardTextFn = [](void* self, const char* text) { static_cast<ClipboardBridge*>(self)->set(text); };
    io_.ClipboardUserData = this;
  }
  ~ClipboardBridge() {
    io_.GetClipboardTextFn = get_;
    io_.SetClipboardTextFn = set_;
    io_.ClipboardUserData = user_;
  }
  ClipboardBridge(const ClipboardBridge&) = delete;
  ClipboardBridge& operator=(const ClipboardBridge&) = delete;

 private:
  const char* get() {
    const char* text = get_ ? get_(user_) : nullptr;
    pasted_ = to_edit_text(text ? text : "", stand_ins_);
    return pasted_.c_str();
  }
  void set(const char* text) {
    const std::string plain = from_edit_text(text ? text : "", stand_ins_);
    if (set_) set_(user_, plain.c_str());
  }
  ImGuiIO& io_;
  TextStandIns& stand_ins_;
  const char* (*get_)(void*) = nullptr;
  void (*set_)(void*, const char*) = nullptr;
  void* user_ = nullptr;
  std::string pasted_;
};

bool edited_field(const char* label, std::string& edit, TextStandIns& stand_ins, bool active, const FieldOptions& o,
                  ImGuiInputTextFlags flags, ImGuiInputTextCallback callback, void* user_data) {
  if (!active) return imgui_field(label, edit, o, flags, callback, user_data);
  ClipboardBridge bridge(stand_ins);
  return imgui_field(label, edit, o, flags, callback, user_data);
}

}  // namespace

void kit_set_typed_text(const std::vector<std::string>& texts) {
  ContextFields& c = context_fields();
  c.typed = texts;
  c.typed_frame = ImGui::GetFrameCount();
}

namespace {

bool input_edit_text(const char* label, std::string& edit, TextStandIns& stand_ins, const FieldOptions& o) {
  const ImGuiID id = ImGui::GetID(label);
  ImGuiIO& io = ImGui::GetIO();
  Insertion ins{{}, o.callback, o.user_data, o.flags};
  const bool active = ImGui::GetActiveID() == id;
  // Characters above U+FFFF reach ImGui as U+FFFD or not at all: the whole
  // typed text goes in here instead, in its order.
  if (active && !(o.flags & ImGuiInputTextFlags_ReadOnly) && !(io.KeyCtrl && !io.KeyAlt)) {
    ins.text = wide_typed_text(stand_ins);
    if (!ins.text.empty()) io.InputQueueCharacters.resize(0);
  }
  const bool kit_drawn =
      !(o.flags & ImGuiInputTextFlags_Password) && (!ins.text.empty() || kit_draws(edit, stand_ins));
  ImGuiInputTextFlags flags = o.flags;
  ImGuiInputTextCallback callback = o.callback;
  void* user_data = o.user_data;
  if (!ins.text.empty()) {
    flags |= ImGuiInputTextFlags_CallbackAlways;
    callback = insert_typed;
    user_data = &ins;
  }
  if (!kit_drawn) {
    const bool result = edited_field(label, edit, stand_ins, active, o, flags, callback, user_data);
    if (!is_ascii(edit)) kit_request_glyphs(from_edit_text(edit, stand_ins));  // what was typed, for the next frame
    return result;
  }
  // ImGui edits as usual but draws neither the text, nor the cursor, nor the selection.
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  const ImVec4 selection = ImGui::GetStyleColorVec4(ImGuiCol_TextSelectedBg);
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
  const bool result = edited_field(label, edit, stand_ins, active, o, flags, callback, user_data);
  ImGui::PopStyleColor(2);
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, selection);
  draw_field(id, label, edit, stand_ins, o.flags);
  ImGui::PopStyleColor();
  return result;
}

}  // namespace

namespace {

// Right after a field: where it was drawn.
void note_field_frame() {
  ContextFields& c = context_fields();
  const int now = ImGui::GetFrameCount();
  if (c.frames_frame != now) {
    c.frames.clear();
    c.frames_frame = now;
  }
  const ImRect r = GImGui->LastItemData.Rect;
  c.frames.emplace_back(r.Min, r.Max);
}

}  // namespace

std::vector<std::pair<ImVec2, ImVec2>> kit_text_field_frames() {
  const ContextFields& c = context_fields();
  if (c.frames_frame != ImGui::GetFrameCount()) return {};
  return c.frames;
}

namespace {
// A field of the default width never runs past its window's edge (a small
// main window, a large zoom): it takes what its row leaves.
void default_width_within_row(const char* label) {
  if (GImGui->NextItemData.Flags & ImGuiNextItemDataFlags_HasWidth) return;
  const float shown = ImGui::CalcTextSize(label, nullptr, true).x;
  const float room = ImGui::GetContentRegionAvail().x - (shown > 0 ? shown + ImGui::GetStyle().ItemInnerSpacing.x : 0);
  if (ImGui::CalcItemWidth() > room) ImGui::SetNextItemWidth(std::max(room, 1.0f));
}
}  // namespace

bool kit_input_edit_text(const char* label, std::string& edit, TextStandIns& stand_ins, const FieldOptions& o) {
  default_width_within_row(label);
  start_afresh_when_new(ImGui::GetID(label));
  const bool result = input_edit_text(label, edit, stand_ins, o);
  note_field_frame();
  note_field_end(ImGui::GetID(label));
  return result;
}

bool kit_input_text(const char* label, std::string& text, const FieldOptions& o) {
  default_width_within_row(label);
  const ImGuiID id = ImGui::GetID(label);
  start_afresh_when_new(id);
  const std::string typed = o.escape_keeps_text && ImGui::GetActiveID() == id ? text : std::string();
  bool result = false;
  if (is_ascii(text) && ImGui::GetActiveID() != id) {
    // Plain text in a field not being edited: the framework alone.
    result = imgui_field(label, text, o, o.flags, o.callback, o.user_data);
  } else {
    FieldState& st = field_state(id);
    std::string edit = to_edit_text(text, st.stand_ins);
    const std::string before = edit;
    result = input_edit_text(label, edit, st.stand_ins, o);
    if (edit != before) text = from_edit_text(edit, st.stand_ins);
  }
  if (o.escape_keeps_text && ImGui::IsItemDeactivated() && pressed_now(ImGuiKey_Escape) && text != typed) {
    text = typed;
    result = !(o.flags & ImGuiInputTextFlags_EnterReturnsTrue);
  }
  note_field_frame();
  note_field_end(id);
  return result;
}

FieldEnd kit_last_field_end() {
  const ContextFields& c = context_fields();
  return c.last_end_frame == ImGui::GetFrameCount() ? c.last_end : FieldEnd::Held;
}

void kit_field_keeps_the_keyboard() {
  ContextFields& c = context_fields();
  ImGuiContext& g = *GImGui;
  if (c.last_end_frame != ImGui::GetFrameCount() || c.last_end == FieldEnd::Held) return;
  for (const auto& [index, down] : c.kept) g.IO.KeysDownDuration[index] = down;
  c.kept.clear();
  // Active again at once, typing going on where it was: a focus request
  // would take a frame more, and what is typed in that frame would be lost.
  const ImGuiID id = g.LastItemData.ID;
  if (c.forgotten == id && g.InputTextState.ID == 0) g.InputTextState.ID = id;
  c.forgotten = 0;
  if (g.InputTextState.ID == id && g.ActiveId == 0) {
    ImGui::SetActiveID(id, g.CurrentWindow);
    ImGui::SetFocusID(id, g.CurrentWindow);
  }
}

bool kit_key_kept(ImGuiKey key) {
  if (!ImGui::GetCurrentContext()) return false;
  const int index = ImGui::GetKeyIndex(key);
  const ImGuiIO& io = ImGui::GetIO();
  return index >= 0 && io.KeysDown[index] && io.KeysDownDuration[index] == kKeptKey;
}

FieldIgnoresEscape::FieldIgnoresEscape() : index_(ImGui::GetKeyIndex(ImGuiKey_Escape)) {
  if (index_ < 0) return;
  ImGuiIO& io = ImGui::GetIO();
  down_ = io.KeysDownDuration[index_];
  if (io.KeysDown[index_]) io.KeysDownDuration[index_] = kKeptKey;
}

FieldIgnoresEscape::~FieldIgnoresEscape() {
  if (index_ >= 0) ImGui::GetIO().KeysDownDuration[index_] = down_;
}

void forget_text_fields(ImGuiContext* ctx) { all_fields().erase(ctx); }

}  // namespace quillmoor
