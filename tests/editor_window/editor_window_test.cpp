// The editor window headless: characters above U+FFFF survive an edit and a
// save, the find bar's requests select matches, the keys open and close bars.
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/editor_window/editor_window.h"
#include "app_language.h"
#include "kit_headless.h"
#include "temp_dir.h"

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
  EXPECT_EQ(w.cursor, 1u);
  ASSERT_EQ(*save_editor_state(w.doc, false), EditorSaveOutcome::Saved);
  EXPECT_EQ(qmtest::read_file(dir / "emoji.txt"), "x" + emoji);
}

TEST(EditorWindow, KeysOpenTheBarsAndEscapeClosesOneThingAtATime) {
  qmtest::EnglishTexts english;
  EditorWindowState w;
  w.doc.text = "one two one";
  w.doc.loaded = DecodedText{};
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
  EXPECT_EQ(w.pending_selection, (CharSelection{8, 11}));
  keys = {{Key::F3, {.shift = true}}};
  editor_shortcuts(w, keys, r);
  EXPECT_EQ(w.pending_selection, (CharSelection{0, 3}));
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

}  // namespace
}  // namespace quillmoor
