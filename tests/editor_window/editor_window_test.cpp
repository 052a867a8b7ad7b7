// The editor window headless: characters above U+FFFF survive an edit and a
// save, the find bar's requests select matches, the keys open and close bars.
#include <gtest/gtest.h>

#include <fstream>

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include "app/editor_window/editor_window.h"
#include "app/kit/widgets.h"
#include "app_language.h"
#include "text/utf8.h"
#include "drawn_quads.h"
#include "kit_headless.h"
#include "temp_dir.h"
#include "test_keys.h"

namespace quillmoor {
namespace {

EditorWindowState opened_window(const fs::path& file) {
  auto state = open_editor_state({file, file.filename().string(), file.parent_path().string(), std::nullopt});
  EXPECT_TRUE(state.has_value());
  return make_editor_window(std::move(*state));
}

void draw_editor(qmtest::KitContext& kit, EditorWindowState& w, EditorRequests& r) {
  kit.frame([&] { show_editor_window(w, r, ThemePalette::for_dark_mode(true)); });
}

// Two frames (the first lays the window out); `shown` holds the second's controls.
void draw_settled(qmtest::KitContext& kit, EditorWindowState& w, EditorRequests& r, ShownControls& shown) {
  w.shown = &shown;
  draw_editor(kit, w, r);
  shown.clear();
  draw_editor(kit, w, r);
}

TEST(EditorWindow, EmojiSurviveAnEditAndASaveByteForByte) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  const std::string emoji = "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 party \xF0\x9F\x91\x8D\r\n";
  qmtest::write_file(dir / "emoji.txt", emoji);
  EditorWindowState w = opened_window(dir / "emoji.txt");
  EditorRequests r;
  draw_editor(kit, w, r);  // focuses the text with the cursor at the start
  draw_editor(kit, w, r);
  ImGui::GetIO().AddInputCharacter('x');
  draw_editor(kit, w, r);
  ASSERT_TRUE(w.doc.modified);
  EXPECT_EQ(w.doc.text, "x" + emoji.substr(0, emoji.size() - 2) + "\n");
  EXPECT_EQ(w.area.edit.selection(), (TextSelection{1, 1}));
  ASSERT_EQ(*save_editor_state(w.doc, false), EditorSaveOutcome::Saved);
  EXPECT_EQ(qmtest::read_file(dir / "emoji.txt"), "x" + emoji);
}

// The editor's keys act once per press: a repeated Ctrl+S right after a save
// that found the file changed on disk would overwrite it unasked, and the
// Escape that closed a bar must not go on to close the window.
TEST(EditorWindow, AHeldSaveSavesOnce) {
  EditorWindowState w;
  w.doc.text = "one";
  w.doc.loaded = DecodedText{};
  w.area.edit.reset(w.doc.text);
  EditorRequests r;
  // A save after one that found the file changed on disk writes over it: a
  // held Ctrl+S saves once, its repeats nothing.
  std::vector<PressedKey> keys = {{Key::S, {.ctrl = true}, true}};
  editor_shortcuts(w, keys, r);
  EXPECT_FALSE(r.save);
  EXPECT_TRUE(keys.empty());
  keys = {{Key::S, {.ctrl = true}}};
  editor_shortcuts(w, keys, r);
  EXPECT_TRUE(r.save);
}

TEST(EditorWindow, KeysOpenTheBarsAndEscapeClosesOneThingAtATime) {
  qmtest::EnglishTexts english;
  EditorWindowState w;
  w.doc.text = "one two one";
  w.doc.loaded = DecodedText{};
  w.area.edit.reset(w.doc.text);
  EditorRequests r;
  std::vector<PressedKey> keys = {{Key::H, {.ctrl = true}}};
  editor_shortcuts(w, keys, r);
  EXPECT_TRUE(w.doc.find_open);
  EXPECT_TRUE(w.doc.show_replace);
  EXPECT_TRUE(keys.empty());
  w.doc.find_query = "one";
  w.doc.recompute_matches();
  EXPECT_EQ(editor_match_counter(w.doc), "1 of 2");
  keys = {{Key::F3, {}}};
  editor_shortcuts(w, keys, r);
  EXPECT_EQ(w.area.edit.selection(), (TextSelection{8, 11}));
  keys = {{Key::F3, {.shift = true}}};
  editor_shortcuts(w, keys, r);
  EXPECT_EQ(w.area.edit.selection(), (TextSelection{0, 3}));
  keys = {{Key::S, {.ctrl = true, .shift = true}}};
  editor_shortcuts(w, keys, r);
  EXPECT_TRUE(r.save_as);
  EXPECT_FALSE(r.save);
  keys = {{Key::Escape, {}}};
  editor_shortcuts(w, keys, r);
  EXPECT_FALSE(w.doc.find_open);
  EXPECT_FALSE(r.close);
  keys = {{Key::G, {.ctrl = true}}, {Key::Escape, {}}};
  editor_shortcuts(w, keys, r);
  EXPECT_FALSE(w.doc.goto_open);
  EXPECT_FALSE(r.close);
  keys = {{Key::Escape, {}}};
  editor_shortcuts(w, keys, r);
  EXPECT_TRUE(r.close);
  // While the close prompt is shown Escape only dismisses it.
  w.doc.confirm_close = true;
  EditorRequests after;
  keys = {{Key::Escape, {}}, {Key::S, {.ctrl = true}}};
  editor_shortcuts(w, keys, after);
  EXPECT_FALSE(w.doc.confirm_close);
  EXPECT_FALSE(after.close);
  EXPECT_FALSE(after.save);
  w.doc.find_query = "zzz";
  w.doc.recompute_matches();
  EXPECT_EQ(editor_match_counter(w.doc), "0 results");
  w.doc.find_query.clear();
  w.doc.recompute_matches();
  EXPECT_EQ(editor_match_counter(w.doc), "");
}

// A held key's auto-repeats count as presses: a held F3 steps through the
// matches, Ctrl+S, Ctrl+Shift+S, F, G and H act on a repeat.
TEST(EditorWindow, AutoRepeatsCountAsPresses) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "t.txt", "one two one three one\n");
  EditorWindowState w = opened_window(dir / "t.txt");
  w.area.edit.reset(w.doc.text);
  EditorRequests r;
  w.doc.find_open = true;
  w.doc.find_query = "one";
  w.doc.recompute_matches();
  std::vector<PressedKey> keys = {{Key::F3, {}}};
  editor_shortcuts(w, keys, r);
  EXPECT_EQ(w.area.edit.selection(), (TextSelection{8, 11}));
  keys = {{Key::F3, {}, true}};
  editor_shortcuts(w, keys, r);
  EXPECT_EQ(w.area.edit.selection(), (TextSelection{18, 21}));
  // The Escape that closes the find bar ended its field: its repeats are the
  // bar's. Pressed again (released in between), it closes the editor.
  keys = {{Key::Escape, {}}};
  editor_shortcuts(w, keys, r);
  EXPECT_FALSE(w.doc.find_open);
  keys = {{Key::Escape, {}, true}};
  editor_shortcuts(w, keys, r);
  EXPECT_FALSE(r.close);
  keys = {{Key::Escape, {}}};
  editor_shortcuts(w, keys, r);
  EXPECT_TRUE(r.close);
  // With the close prompt up, a held Escape's repeat withdraws it.
  w.doc.confirm_close = true;
  keys = {{Key::Escape, {}, true}};
  editor_shortcuts(w, keys, r);
  EXPECT_FALSE(w.doc.confirm_close);
  for (const auto& [key, mods] : std::vector<std::pair<Key, Mods>>{{Key::G, {.ctrl = true}},
                                                                  {Key::F, {.ctrl = true}},
                                                                  {Key::H, {.ctrl = true}}}) {
    EditorRequests held;
    w.doc.find_open = w.doc.goto_open = false;
    keys = {{key, mods, true}};
    editor_shortcuts(w, keys, held);
    EXPECT_TRUE(held.save || w.doc.find_open || w.doc.goto_open) << int(key);
  }
  // Save as on a repeat too (a second system dialog is never started while
  // one is open), and not a plain save with it.
  EditorRequests held;
  keys = {{Key::S, {.ctrl = true, .shift = true}, true}};
  editor_shortcuts(w, keys, held);
  EXPECT_TRUE(held.save_as);
  EXPECT_FALSE(held.save);
}

TEST(EditorWindow, StatusTexts) {
  qmtest::EnglishTexts english;
  EXPECT_EQ(editor_position_text("", std::nullopt), "Ln 1, Col 1");
  EXPECT_EQ(editor_position_text("ab\ncd\n\xC3\xA9", 7), "Ln 3, Col 2");
  EXPECT_EQ(editor_size_text(""), "0 B");
}

TEST(EditorWindow, NoticesAndReadOnlyDrawWithoutEditing) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "bin", std::string("\0\1", 2));
  EditorWindowState bin = opened_window(dir / "bin");
  EditorRequests r;
  draw_editor(kit, bin, r);
  EXPECT_EQ(bin.doc.content, EditorContentKind::Binary);
  qmtest::write_file(dir / "a.txt", "keep");
  auto ro = open_editor_state({dir / "a.txt", "a.txt", "", std::string("from an archive")});
  ASSERT_TRUE(ro.has_value());
  EditorWindowState w = make_editor_window(std::move(*ro));
  draw_editor(kit, w, r);
  draw_editor(kit, w, r);
  ImGui::GetIO().AddInputCharacter('x');
  draw_editor(kit, w, r);
  EXPECT_EQ(w.doc.text, "keep");
  EXPECT_FALSE(w.doc.modified);
}

// The notices' bodies break into lines inside the window, in both
// languages, rather than run past its right edge.
TEST(EditorWindow, TheNoticesWrapInsideTheWindow) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "bin", std::string("\0\1", 2));
  {
    std::ofstream big(dir / "big.txt");
    big.seekp(8 * 1024 * 1024);
    big << 'x';
  }
  for (const quillmoor::Lang lang : {quillmoor::Lang::En, quillmoor::Lang::Fr})
    for (const char* name : {"bin", "big.txt"}) {
      qmtest::ScopedAppLanguage language(static_cast<uint8_t>(lang));
      EditorWindowState w = opened_window(dir / name);
      ASSERT_NE(w.doc.content, EditorContentKind::Text) << name;
      EditorRequests r;
      for (int i = 0; i < 3; ++i) draw_editor(kit, w, r);
      ImGuiWindow* window = nullptr;
      for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
        if (c->WasActive && std::string_view(c->Name).find("quillmoor_editor") != std::string_view::npos) window = c;
      ASSERT_NE(window, nullptr);
      EXPECT_LE(window->ContentSize.x, window->ContentRegionRect.GetWidth() + 1) << name;
    }
}

// A notice's body starts 3 below its title's line, at every zoom.
TEST(EditorWindow, TheNoticeBodyStartsThreeBelowItsTitle) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::ScopedAppLanguage language(static_cast<uint8_t>(quillmoor::Lang::En));
  qmtest::write_file(dir / "bin", std::string("\0\1", 2));
  for (const float z : {1.0f, 2.0f}) {
    SCOPED_TRACE(z);
    kit.install(Theme::Dark, 15, z);
    EditorWindowState w = opened_window(dir / "bin");
    EditorRequests r;
    std::vector<qmtest::Quad> title, body;
    float title_height = 0;
    for (int i = 0; i < 4; ++i)
      kit.frame([&] {
        show_editor_window(w, r, ThemePalette::for_dark_mode(true));
        ImFont* semibold = kit_font(FontFamily::GeistSansSemiBold, 13);
        ImFont* medium = kit_font(FontFamily::GeistSansMedium, 12.5f);
        title_height = semibold->FontSize;
        title = qmtest::scratch_quads(
            [&](ImDrawList* dl) { kit_add_text(dl, semibold, ImVec2(0, 0), 0xFFFFFFFF, "This file is not text"); });
        body = qmtest::scratch_quads(
            [&](ImDrawList* dl) { kit_add_text(dl, medium, ImVec2(0, 0), 0xFFFFFFFF, "Null bytes"); });
      });
    const ImGuiWindow* window = ImGui::FindWindowByName("###quillmoor_editor");
    ASSERT_TRUE(window);
    const auto drawn = qmtest::quads_of(*window->DrawList);
    const auto title_at = qmtest::find_run(drawn, title), body_at = qmtest::find_run(drawn, body);
    ASSERT_TRUE(title_at && body_at);
    EXPECT_NEAR(body_at->y - (title_at->y + title_height), 3 * z, 0.5f);
  }
}

// The buttons below the toolbar (the toolbar's own are noted under id 1).
std::vector<std::string> shown_names(const ShownControls& shown) {
  std::vector<std::string> names;
  for (const ShownControl& c : shown)
    if (c.id == 0) names.push_back(c.name);
  return names;
}

const ShownControl* shown_named(const ShownControls& shown, std::string_view name) {
  for (const ShownControl& c : shown)
    if (c.name == name) return &c;
  return nullptr;
}

TEST(EditorWindow, TheCloseButtonKeepsToTheRightEndWithOrWithoutSave) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "a.txt", "text\n");
  for (const quillmoor::Lang lang : {quillmoor::Lang::En, quillmoor::Lang::Fr})
    for (const bool read_only : {false, true}) {
      SCOPED_TRACE(std::string(lang == quillmoor::Lang::En ? "en" : "fr") + (read_only ? " read-only" : ""));
      qmtest::ScopedAppLanguage language(static_cast<uint8_t>(lang));
      auto state = open_editor_state(
          {dir / "a.txt", "a.txt", "", read_only ? std::optional<std::string>("note") : std::nullopt});
      ASSERT_TRUE(state.has_value());
      EditorWindowState w = make_editor_window(std::move(*state));
      ShownControls shown;
      EditorRequests r;
      draw_settled(kit, w, r, shown);
      const ShownControl* close = shown_named(shown, "Close editor");
      ASSERT_NE(close, nullptr);
      const ImGuiWindow* window = ImGui::FindWindowByName("###quillmoor_editor");
      ASSERT_NE(window, nullptr);
      EXPECT_NEAR(close->max.x, window->ContentRegionRect.Max.x, 2.0f);
    }
}

TEST(EditorWindow, TheFindBarsCloseButtonKeepsToTheRightEnd) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "a.txt", "text\n");
  for (const bool replace : {false, true}) {
    EditorWindowState w = opened_window(dir / "a.txt");
    w.doc.find_open = true;
    w.doc.show_replace = replace;
    ShownControls shown;
    EditorRequests r;
    draw_settled(kit, w, r, shown);
    const ShownControl* close_find = shown_named(shown, "Close find");
    const ShownControl* close = shown_named(shown, "Close editor");
    ASSERT_TRUE(close_find && close);
    // The bar's frame ends 10 px inside the window's content, as the toolbar does.
    EXPECT_NEAR(close_find->max.x, close->max.x - 10, 3.0f) << replace;
    // Both are small muted buttons: "x" at 13 in the bar, at 14 in the toolbar.
    float bar_w = 0, toolbar_w = 0;
    kit.frame([&] {
      bar_w = icon_button_width(13, 20);
      toolbar_w = icon_button_width(14, 20);
    });
    EXPECT_FLOAT_EQ(close_find->max.x - close_find->min.x, bar_w);
    EXPECT_FLOAT_EQ(close->max.x - close->min.x, toolbar_w);
  }
}

TEST(EditorWindow, RemoveAttributeIsOfferedForLocalFilesOnlyAndMakesThemEditable) {
  qmtest::EnglishTexts english;
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "fixed.txt", "text\n");
  ASSERT_EQ(::chmod((dir / "fixed.txt").c_str(), 0444), 0);
  ShownControls shown;
  EditorWindowState copy = opened_window(dir / "fixed.txt");
  copy.origin = edit_origin::Archive{};
  copy.shown = &shown;
  EditorRequests r;
  draw_editor(kit, copy, r);
  EXPECT_EQ(shown_names(shown), std::vector<std::string>{});  // read-only: no Save, no attribute to change
  EditorWindowState local = opened_window(dir / "fixed.txt");
  ASSERT_TRUE(local.doc.read_only);
  draw_settled(kit, local, r, shown);
  ASSERT_EQ(shown_names(shown), std::vector<std::string>{"Remove attribute"});
  const ShownControl* remove = shown_named(shown, "Remove attribute");
  const ImVec2 at = qmtest::centre(remove->min, remove->max);
  kit.click(at, [&] {
    shown.clear();
    show_editor_window(local, r, ThemePalette::for_dark_mode(true));
    return false;
  });
  EXPECT_FALSE(local.doc.read_only);
  shown.clear();
  draw_editor(kit, local, r);
  EXPECT_EQ(shown_names(shown), std::vector<std::string>{"Save"});
}

TEST(EditorWindow, OnlyTheTooLargeNoticeOffersTheSystemEditor) {
  qmtest::EnglishTexts english;
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "big.txt", std::string(kEditLimitBytes + 1, 'a'));
  qmtest::write_file(dir / "bin", std::string("\0\1", 2));
  ShownControls shown;
  EditorRequests r;
  EditorWindowState big = opened_window(dir / "big.txt");
  ASSERT_EQ(big.doc.content, EditorContentKind::TooLarge);
  draw_settled(kit, big, r, shown);
  ASSERT_EQ(shown_names(shown), (std::vector<std::string>{"Close", "System editor"}));
  const ShownControl* system = shown_named(shown, "System editor");
  const ImVec2 at = qmtest::centre(system->min, system->max);
  kit.click(at, [&] {
    shown.clear();
    show_editor_window(big, r, ThemePalette::for_dark_mode(true));
    return r.system_editor;
  });
  EXPECT_TRUE(r.system_editor);
  EditorWindowState bin = opened_window(dir / "bin");
  bin.shown = &shown;
  shown.clear();
  draw_editor(kit, bin, r);
  EXPECT_EQ(shown_names(shown), std::vector<std::string>{"Close"});
}

TEST(EditorWindow, TypingGoesToTheGoToLineFieldWhileTheTextHasTheFocus) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "lines.txt", "a\nb\nc\n");
  EditorWindowState w = opened_window(dir / "lines.txt");
  EditorRequests r;
  draw_editor(kit, w, r);  // the text area takes the focus
  draw_editor(kit, w, r);
  ASSERT_NE(ImGui::GetActiveID(), 0u);
  w.doc.goto_open = true;  // Ctrl+G
  draw_editor(kit, w, r);
  draw_editor(kit, w, r);
  ImGui::GetIO().AddInputCharacter('3');
  draw_editor(kit, w, r);
  EXPECT_EQ(w.doc.goto_text, "3");
  EXPECT_EQ(w.doc.text, "a\nb\nc\n");
  EXPECT_FALSE(w.doc.modified);
  // A click into the text does not keep the keys from the field.
  const ImGuiWindow* window = ImGui::FindWindowByName("###quillmoor_editor");
  ASSERT_NE(window, nullptr);
  const ImVec2 in_text(window->Pos.x + window->Size.x / 2, window->Pos.y + window->Size.y - 80);
  kit.click(in_text, [&] {
    show_editor_window(w, r, ThemePalette::for_dark_mode(true));
    return false;
  });
  draw_editor(kit, w, r);
  ImGui::GetIO().AddInputCharacter('2');
  draw_editor(kit, w, r);
  EXPECT_EQ(w.doc.goto_text, "2");  // the field comes back with its text selected
  EXPECT_EQ(w.doc.text, "a\nb\nc\n");
  // The field holding the focus still lets the Go button take its click.
  ShownControls shown;
  w.shown = &shown;
  draw_editor(kit, w, r);
  ASSERT_EQ(shown_names(shown), (std::vector<std::string>{"Save", "Go"}));
  w.doc.goto_text = "3";
  const ShownControl* go = shown_named(shown, "Go");
  kit.click(qmtest::centre(go->min, go->max), [&] {
    shown.clear();
    show_editor_window(w, r, ThemePalette::for_dark_mode(true));
    return false;
  });
  EXPECT_FALSE(w.doc.goto_open);
}

TEST(EditorWindow, TheWindowHoldsItsContentWithoutScrolling) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  std::string many;
  for (int i = 0; i < 500; ++i) many += "line\n";
  qmtest::write_file(dir / "short.txt", "a\n");
  qmtest::write_file(dir / "long.txt", many);
  for (const char* name : {"short.txt", "long.txt"})
    for (const bool find : {false, true}) {
      SCOPED_TRACE(std::string(name) + (find ? " with the find bar" : ""));
      EditorWindowState w = opened_window(dir / name);
      w.doc.find_open = find;
      EditorRequests r;
      for (int i = 0; i < 3; ++i) draw_editor(kit, w, r);
      const ImGuiWindow* window = ImGui::FindWindowByName("###quillmoor_editor");
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(window->ScrollMax.y, 0.0f);
      EXPECT_FALSE(window->ScrollbarY);
    }
}

TEST(EditorWindow, TheClosePromptButtonsKeepToTheRightEnd) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "a.txt", "text\n");
  for (const quillmoor::Lang lang : {quillmoor::Lang::En, quillmoor::Lang::Fr}) {
    qmtest::ScopedAppLanguage language(static_cast<uint8_t>(lang));
    EditorWindowState w = opened_window(dir / "a.txt");
    w.doc.modified = true;
    w.doc.confirm_close = true;
    ShownControls shown;
    EditorRequests r;
    draw_settled(kit, w, r, shown);
    const ShownControl* cancel = shown_named(shown, "Cancel");
    const ShownControl* discard = shown_named(shown, "Close without saving");
    const ShownControl* close = shown_named(shown, "Close editor");
    ASSERT_TRUE(cancel && discard && close);
    EXPECT_LT(cancel->max.x, discard->min.x);
    // The prompt's frame ends 10 px inside the window's content, as the toolbar does.
    EXPECT_NEAR(discard->max.x, close->max.x - 10, 3.0f);
    kit.click(qmtest::centre(discard->min, discard->max), [&] {
      shown.clear();
      show_editor_window(w, r, ThemePalette::for_dark_mode(true));
      return r.discard;
    });
    EXPECT_TRUE(r.discard);
  }
}

TEST(EditorWindow, EscapeInTheTextKeepsWhatWasTyped) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  qmtest::write_file(dir / "a.txt", "text\n");
  EditorWindowState w = opened_window(dir / "a.txt");
  EditorRequests r;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = qmtest::keys::kEscape;
  draw_editor(kit, w, r);  // the text area takes the focus
  draw_editor(kit, w, r);
  io.AddInputCharacter('x');
  draw_editor(kit, w, r);
  ASSERT_EQ(w.doc.text, "xtext\n");
  io.KeysDown[qmtest::keys::kEscape] = true;  // the widget would put its text back as it was when focused
  draw_editor(kit, w, r);
  io.KeysDown[qmtest::keys::kEscape] = false;
  draw_editor(kit, w, r);
  EXPECT_EQ(w.doc.text, "xtext\n");
  EXPECT_TRUE(w.doc.modified);
  io.KeyMap[ImGuiKey_Escape] = -1;
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// Stepping through matches with Enter, as a user does, never types into the
// document: the find field keeps the keyboard, each Enter is one step.
TEST(EditorWindow, EnterInTheFindFieldStepsAndNeverEditsTheText) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  const std::string text = "alpha beta gamma beta delta beta\nbeta end\n";
  qmtest::write_file(dir / "a.txt", text);
  EditorWindowState w = opened_window(dir / "a.txt");
  EditorRequests r;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = qmtest::keys::kEnter;
  draw_editor(kit, w, r);  // the text area takes the focus
  draw_editor(kit, w, r);
  std::vector<PressedKey> keys = {{Key::F, {.ctrl = true}}};
  editor_shortcuts(w, keys, r);
  draw_editor(kit, w, r);
  draw_editor(kit, w, r);
  for (const char c : std::string("beta")) io.AddInputCharacter(c);
  draw_editor(kit, w, r);
  ASSERT_EQ(w.doc.find_query, "beta");
  ASSERT_EQ(w.doc.matches.size(), 4u);
  for (int step = 1; step <= 6; ++step) {
    SCOPED_TRACE(step);
    io.KeysDown[qmtest::keys::kEnter] = true;
    draw_editor(kit, w, r);
    io.KeysDown[qmtest::keys::kEnter] = false;
    draw_editor(kit, w, r);
    draw_editor(kit, w, r);
    EXPECT_EQ(w.doc.current_match, uint64_t(step) % 4);
    EXPECT_EQ(w.doc.text, text);
    EXPECT_FALSE(w.doc.modified);
  }
  // Shift+Enter steps back.
  io.KeyShift = true;
  io.KeysDown[qmtest::keys::kEnter] = true;
  draw_editor(kit, w, r);
  io.KeysDown[qmtest::keys::kEnter] = false;
  io.KeyShift = false;
  draw_editor(kit, w, r);
  EXPECT_EQ(w.doc.current_match, 1u);
  EXPECT_EQ(w.doc.text, text);
  io.KeyMap[ImGuiKey_Enter] = -1;
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// The text area driven by real key and mouse events, as a user drives it.
class TextAreaKeys {
 public:
  TextAreaKeys() {
    ImGuiIO& io = ImGui::GetIO();
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 100 + k;
  }
  ~TextAreaKeys() {
    ImGuiIO& io = ImGui::GetIO();
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = -1;
    io.KeyCtrl = io.KeyShift = false;
  }
  // One press: the frame that sees the key down, then the one that sees it up.
  void press(qmtest::KitContext& kit, EditorWindowState& w, ImGuiKey key, bool ctrl = false, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeysDown[io.KeyMap[key]] = true;
    draw(kit, w);
    io.KeysDown[io.KeyMap[key]] = false;
    draw(kit, w);
    io.KeyCtrl = io.KeyShift = false;
  }
  void type(qmtest::KitContext& kit, EditorWindowState& w, std::string_view text) {
    for (const char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    draw(kit, w);
  }
  void draw(qmtest::KitContext& kit, EditorWindowState& w) {
    EditorRequests r;
    draw_editor(kit, w, r);
  }
};

EditorWindowState opened_on(qmtest::TempDir& dir, const std::string& text, qmtest::KitContext& kit) {
  qmtest::write_file(dir / "t.txt", text);
  EditorWindowState w = opened_window(dir / "t.txt");
  EditorRequests r;
  draw_editor(kit, w, r);  // the text area takes the keyboard, the cursor at the start
  draw_editor(kit, w, r);
  return w;
}

// "New file" with editing opens the editor in the frame whose Enter
// confirmed the name: that press, however long the key stays down, is not
// typed into the new file. A press that starts once the editor shows is.
TEST(EditorTextArea, TheKeyThatOpenedTheEditorTypesNothingInIt) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  TextAreaKeys keys;
  qmtest::write_file(dir / "new_file.txt", "");
  EditorWindowState w = opened_window(dir / "new_file.txt");
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  for (int frame = 0; frame < 60; ++frame) keys.draw(kit, w);  // long past the key's repeat delay
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  keys.draw(kit, w);
  EXPECT_EQ(w.doc.text, "");
  EXPECT_FALSE(w.doc.modified);
  keys.press(kit, w, ImGuiKey_Enter);
  EXPECT_EQ(w.doc.text, "\n");
}

TEST(EditorTextArea, KeysMoveSelectEditAndUndo) {
  qmtest::EnglishTexts english;
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  TextAreaKeys keys;
  EditorWindowState w = opened_on(dir, "alpha beta\ngamma\n", kit);
  keys.press(kit, w, ImGuiKey_RightArrow, true);           // Ctrl+Right: after "alpha "
  keys.press(kit, w, ImGuiKey_RightArrow, false, true);    // Shift+Right selects "b"
  keys.press(kit, w, ImGuiKey_RightArrow, true, true);     // Ctrl+Shift+Right: the rest of the word
  EXPECT_EQ(w.area.edit.selected(w.doc.text), "beta");
  keys.type(kit, w, "BETA");
  EXPECT_EQ(w.doc.text, "alpha BETA\ngamma\n");
  EXPECT_TRUE(w.doc.modified);
  keys.press(kit, w, ImGuiKey_End);
  keys.press(kit, w, ImGuiKey_Enter);
  keys.press(kit, w, ImGuiKey_Tab);
  keys.type(kit, w, "x");
  EXPECT_EQ(w.doc.text, "alpha BETA\n\tx\ngamma\n");
  EXPECT_EQ(editor_cursor_text(w), "Ln 2, Col 3");
  keys.press(kit, w, ImGuiKey_Backspace);
  keys.press(kit, w, ImGuiKey_Home);  // already after the indent: to the very start
  keys.press(kit, w, ImGuiKey_Delete);
  EXPECT_EQ(w.doc.text, "alpha BETA\n\ngamma\n");
  keys.press(kit, w, ImGuiKey_DownArrow);
  keys.press(kit, w, ImGuiKey_End, false, true);
  EXPECT_EQ(w.area.edit.selected(w.doc.text), "gamma");
  // Undo walks back to the opened text; redo forward again.
  for (int i = 0; i < 8; ++i) keys.press(kit, w, ImGuiKey_Z, true);
  EXPECT_EQ(w.doc.text, "alpha beta\ngamma\n");
  for (int i = 0; i < 8; ++i) keys.press(kit, w, ImGuiKey_Y, true);
  EXPECT_EQ(w.doc.text, "alpha BETA\n\ngamma\n");
  keys.press(kit, w, ImGuiKey_Z, true);
  keys.press(kit, w, ImGuiKey_Z, true, true);  // Ctrl+Shift+Z redoes too
  EXPECT_EQ(w.doc.text, "alpha BETA\n\ngamma\n");
}

TEST(EditorTextArea, ClipboardCopyCutPasteAndReadOnlyCopiesOnly) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  TextAreaKeys keys;
  EditorWindowState w = opened_on(dir, "one two\n", kit);
  keys.press(kit, w, ImGuiKey_End, false, true);
  keys.press(kit, w, ImGuiKey_C, true);
  EXPECT_STREQ(ImGui::GetClipboardText(), "one two");
  keys.press(kit, w, ImGuiKey_X, true);
  EXPECT_EQ(w.doc.text, "\n");
  ImGui::SetClipboardText("pasted\r\nline");  // breaks of another system become LF
  keys.press(kit, w, ImGuiKey_V, true);
  EXPECT_EQ(w.doc.text, "pasted\nline\n");
  keys.press(kit, w, ImGuiKey_A, true);
  keys.press(kit, w, ImGuiKey_Insert, false, true);  // Shift+Insert pastes over the selection
  EXPECT_EQ(w.doc.text, "pasted\nline");

  qmtest::write_file(dir / "ro.txt", "keep this\n");
  auto ro = open_editor_state({dir / "ro.txt", "ro.txt", "", std::string("from an archive")});
  ASSERT_TRUE(ro.has_value());
  EditorWindowState r = make_editor_window(std::move(*ro));
  keys.draw(kit, r);
  keys.draw(kit, r);
  keys.press(kit, r, ImGuiKey_End, false, true);
  keys.press(kit, r, ImGuiKey_X, true);
  keys.press(kit, r, ImGuiKey_Backspace);
  keys.press(kit, r, ImGuiKey_Enter);
  keys.type(kit, r, "z");
  EXPECT_EQ(r.doc.text, "keep this\n");
  EXPECT_FALSE(r.doc.modified);
  EXPECT_STREQ(ImGui::GetClipboardText(), "keep this");
}

// The middle of a line of the text, `x` pixels in.
ImVec2 point_in_text(const EditorWindowState& w, uint64_t line, float x) {
  return ImVec2(w.area.text_x + x, w.area.text_y + (float(line) + 0.5f) * w.area.line_height);
}

void idle(qmtest::KitContext& kit, EditorWindowState& w, int frames) {
  EditorRequests r;
  for (int i = 0; i < frames; ++i) draw_editor(kit, w, r);  // no double click with what follows
}

TEST(EditorTextArea, MousePlacesDragsShiftClicksAndSelectsAWord) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  TextAreaKeys keys;
  EditorWindowState w = opened_on(dir, "first line here\nsecond_word line\nthird\n", kit);
  EditorRequests r;
  auto draw = [&] {
    show_editor_window(w, r, ThemePalette::for_dark_mode(true));
    return false;
  };
  const float ch = kit_font(FontFamily::GeistMonoMedium, 12)->GetCharAdvance('x');
  ASSERT_GT(w.area.line_height, 0.0f);
  kit.click(point_in_text(w, 1, ch * 3.1f), draw);
  EXPECT_EQ(w.area.edit.selection(), (TextSelection{19, 19}));  // "sec|ond"
  idle(kit, w, 30);
  // A drag from line 0 to line 2 selects across the lines.
  kit.move_mouse(point_in_text(w, 0, ch * 6.1f));
  kit.frame(draw);
  kit.press(true);
  kit.frame(draw);
  kit.move_mouse(point_in_text(w, 2, ch * 2.1f));
  kit.frame(draw);
  kit.frame(draw);
  kit.press(false);
  kit.frame(draw);
  EXPECT_EQ(w.area.edit.selected(w.doc.text), "line here\nsecond_word line\nth");
  idle(kit, w, 30);
  // Shift+click moves the cursor end only.
  ImGui::GetIO().KeyShift = true;
  kit.click(point_in_text(w, 0, ch * 0.1f), draw);
  ImGui::GetIO().KeyShift = false;
  EXPECT_EQ(w.area.edit.selection(), (TextSelection{6, 0}));
  idle(kit, w, 30);
  // Two clicks: the word under the pointer.
  kit.click(point_in_text(w, 1, ch * 4.5f), draw);
  kit.click(point_in_text(w, 1, ch * 4.5f), draw);
  EXPECT_EQ(w.area.edit.selected(w.doc.text), "second_word");
  EXPECT_EQ(w.doc.text, "first line here\nsecond_word line\nthird\n");
}

// Page Down moves the cursor a page and the view with it; only the lines in
// view are drawn, whatever the length of the text.
TEST(EditorTextArea, PageDownMovesTheCursorAndTheView) {
  qmtest::EnglishTexts english;
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  TextAreaKeys keys;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  EditorWindowState w = opened_on(dir, text, kit);
  keys.press(kit, w, ImGuiKey_PageDown);
  keys.draw(kit, w);
  const uint64_t line = w.area.edit.lines().line_of(w.area.edit.selection().cursor);
  EXPECT_GT(line, 10u);
  EXPECT_LT(line, 200u);
  const ImGuiWindow* scroll = nullptr;
  for (const ImGuiWindow* child : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(child->Name).find("##text_scroll") != std::string_view::npos) scroll = child;
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->Scroll.y, 0.0f);
  const ImDrawList* drawn = scroll->DrawList;
  EXPECT_LT(drawn->VtxBuffer.Size, 40000) << "more than the lines in view were drawn";
  keys.press(kit, w, ImGuiKey_PageUp);
  EXPECT_EQ(w.area.edit.selection().cursor, 0u);
  keys.press(kit, w, ImGuiKey_End, true);
  keys.draw(kit, w);
  EXPECT_EQ(w.area.edit.selection().cursor, text.size());
  EXPECT_EQ(editor_cursor_text(w), "Ln 2001, Col 1");
  EXPECT_EQ(w.doc.text, text);
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

char32_t only_code_point(const std::string& s) {
  size_t i = 0;
  return decode_utf8_at(s, i);
}

// The glyphs the editor draws come from what it shows: the document when it
// opens, its name in the title, and what is typed later.
TEST(EditorWindow, EveryCharacterOfTheDocumentGetsItsGlyph) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  const std::string name = "\u05D0\u05D1.txt";
  qmtest::write_file(dir / name, "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u6F22\u5B57 \uD55C "
                                 "\u0928\u092E e\u0301cole \U0001F600\n" +
                                     std::string(400, '\n') + "far below the view: \u05E7\u0434\n");
  EditorWindowState w = opened_window(dir / name);
  EditorRequests r;
  for (int i = 0; i < 3; ++i) draw_editor(kit, w, r);
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 12);
  ASSERT_NE(mono, nullptr);
  for (const char32_t cp : {0x05E9, 0x0645, 0x6F22, 0xD55C, 0x0928, 0x0301, 0x05E7, 0x0434})
    EXPECT_NE(mono->FindGlyphNoFallback(ImWchar(cp)), nullptr) << std::hex << uint32_t(cp);
  const char32_t smiley = only_code_point(kit_drawable_text("\U0001F600"));
  EXPECT_LE(smiley, 0xFFFFu);
  EXPECT_NE(mono->FindGlyphNoFallback(ImWchar(smiley)), nullptr);
  EXPECT_NE(ImGui::GetIO().FontDefault->FindGlyphNoFallback(0x05D0), nullptr);  // the title's
  // Typed text, as the system sends it, characters above U+FFFF included.
  w.area.typed = std::vector<std::string>{"\u0636\U0001F389"};
  draw_editor(kit, w, r);
  for (int i = 0; i < 2; ++i) draw_editor(kit, w, r);
  EXPECT_EQ(w.doc.text.substr(0, 6), "\u0636\U0001F389");
  mono = kit_font(FontFamily::GeistMonoMedium, 12);
  EXPECT_NE(mono->FindGlyphNoFallback(0x0636), nullptr);
  const char32_t party = only_code_point(kit_drawable_text("\U0001F389"));
  EXPECT_NE(mono->FindGlyphNoFallback(ImWchar(party)), nullptr);
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// A right-to-left line: the cursor moves in logical order and stands where
// its place is on the screen; a click at the line's left end is its logical end.
TEST(EditorWindow, TheTitleBarDrawsAHebrewNameShaped) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  const std::string name = "\u05DE\u05E1\u05DE\u05DA \u05D7\u05D3\u05E9.txt";
  qmtest::write_file(dir / name, "text\n");
  EditorWindowState w = opened_window(dir / name);
  EditorRequests r;
  std::vector<qmtest::Quad> run;
  for (int i = 0; i < 4; ++i)
    kit.frame([&] {
      show_editor_window(w, r, ThemePalette::for_dark_mode(true));
      run = qmtest::scratch_quads([&](ImDrawList* dl) { kit_add_shaped_text(dl, ImVec2(0, 0), 0xFFFFFFFF, name); });
    });
  const ImGuiWindow* window = ImGui::FindWindowByName("###quillmoor_editor");
  ASSERT_TRUE(window);
  const auto at = qmtest::find_run(qmtest::quads_of(*window->DrawList), run);
  ASSERT_TRUE(at) << "the title is not drawn as its shaping gives it";
  EXPECT_TRUE(window->TitleBarRect().Contains(ImVec2(at->x + 1, at->y + ImGui::GetFontSize() / 2)));
}

TEST(EditorTextArea, ARightToLeftLineIsDrawnShapedAndTheCursorFollowsIt) {
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  TextAreaKeys keys;
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";  // four letters, eight bytes
  EditorWindowState w = opened_on(dir, hebrew + "\nabc\n", kit);
  for (int i = 0; i < 3; ++i) keys.draw(kit, w);  // the shaped glyphs are baked
  const float start_x = w.area.cursor_x;          // logical start: the right end
  keys.press(kit, w, ImGuiKey_End);
  keys.draw(kit, w);
  const float end_x = w.area.cursor_x;
  EXPECT_EQ(w.area.edit.selection().cursor, 8u);
  EXPECT_GT(start_x, end_x + 10);
  EXPECT_NEAR(end_x, w.area.text_x, 1.0f);
  keys.press(kit, w, ImGuiKey_LeftArrow);  // one character back in logical order: right on the screen
  keys.draw(kit, w);
  EXPECT_EQ(w.area.edit.selection().cursor, 6u);
  EXPECT_GT(w.area.cursor_x, end_x);
  EXPECT_LT(w.area.cursor_x, start_x);
  EditorRequests r;
  kit.click(point_in_text(w, 0, 1.0f), [&] {
    show_editor_window(w, r, ThemePalette::for_dark_mode(true));
    return false;
  });
  EXPECT_EQ(w.area.edit.selection().cursor, 8u);
  EXPECT_EQ(w.doc.text, hebrew + "\nabc\n");
}

// At every zoom and size, in both languages, the editor's window is inside
// the main window: its title bar and its close button in reach.
TEST(EditorWindow, TheWindowFitsTheMainWindowAtEveryZoomAndSize) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "a.txt", "text\n");
  struct Case {
    float zoom;
    ImVec2 display;
    quillmoor::Lang lang;
  };
  const Case cases[] = {{1.0f, {760, 480}, Lang::En}, {2.0f, {760, 480}, Lang::Fr}, {1.5f, {1280, 800}, Lang::Fr},
                        {2.0f, {1600, 1000}, Lang::En}, {1.0f, {1600, 1000}, Lang::Fr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " " << c.display.x << "x" << c.display.y);
    qmtest::ScopedAppLanguage language(static_cast<uint8_t>(c.lang));
    qmtest::KitContext kit(Theme::Dark, 15, c.zoom);
    ImGui::GetIO().DisplaySize = c.display;
    EditorWindowState w = opened_window(dir / "a.txt");
    w.doc.find_open = true;
    EditorRequests r;
    for (int i = 0; i < 3; ++i) draw_editor(kit, w, r);
    const ImGuiWindow* window = ImGui::FindWindowByName("###quillmoor_editor");
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->Pos.x, 0);
    EXPECT_GE(window->Pos.y, 0);
    EXPECT_LE(window->Pos.x + window->Size.x, c.display.x);
    EXPECT_LE(window->Pos.y + window->Size.y, c.display.y);
  }
}

}  // namespace
}  // namespace quillmoor
