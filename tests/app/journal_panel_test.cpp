// The journal panel in a headless context: rows newest first with their
// badges and buttons, and Undo / Restore clicks carried out on real files.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/kit/fonts.h"
#include "app/transfers/journal_panel.h"
#include "drawn_quads.h"
#include "app_language.h"
#include "text/lang.h"
#include "temp_dir.h"
#include "transfers_test_support.h"

namespace quillmoor {
namespace {

using qmtest::names_for;
using Names = std::set<std::string>;

const ThemePalette kDark = ThemePalette::for_dark_mode(true);

// The fixture joins a real journal, operations queue and undo context to a headless interface
// context. A test pushes entries, then either draws one frame and inspects the controls reported
// for it, or clicks a control and lets the panel's output act on the journal, the queue, the files
// under dir and the open flag.
class JournalPanel : public ::testing::Test {
 protected:
  qmtest::ScopedAppLanguage language_{1};

  // Hands back a reference to the last element of the journal. Callers copy the id out of it at
  // once and look the entry up again later, because a further push may move the elements.
  JournalEntry& push(JournalEntry entry) {
    push_journal_entry(journal, std::move(entry));
    return journal.entries.back();
  }
  // Draws a single frame and drops the panel's output, so looking at the panel applies no action.
  ShownControls draw() {
    ShownControls shown;
    kit.frame([&] {
      JournalPanelOutput out;
      draw_journal_panel(journal, kDark, now, out, &shown);
    });
    return shown;
  }
  // Works in two stages, as drawing does not carry out an action itself: the click yields an
  // output, and applying that output changes the journal, the queue or the open flag.
  UndoResult click(uint64_t id, std::string_view name) {
    auto out = qmtest::click_control<JournalPanelOutput>(
        kit, id, name, [&](JournalPanelOutput& o, ShownControls* s) { draw_journal_panel(journal, kDark, now, o, s); });
    return apply_journal_panel_output(journal, queue, context, out, open);
  }

  qmtest::KitContext kit;
  qmtest::TempDir dir;
  Journal journal;
  OperationsQueue queue;
  UndoContext context;
  // Taken once per test, so repeated frames are drawn for the same instant and the age texts do
  // not change between them.
  Instant now = MonoClock::now();
  bool open = true;
};

// The age stands at the right end of the first line, just left of the action area.
TEST_F(JournalPanel, TheAgeIsAlignedRightBesideTheAction) {
  const auto rename = push(journal_entry_rename(take_journal_id(journal), dir / "e", dir / "f")).id;
  const std::string age = relative_age_text(0);
  ShownControls shown;
  std::vector<qmtest::Quad> drawn, run;
  // ImGui settles sizes over several frames. The results are cleared or replaced in each pass, so
  // the checks below see the third frame.
  for (int i = 0; i < 3; ++i)
    kit.frame([&] {
      JournalPanelOutput out;
      shown.clear();
      draw_journal_panel(journal, kDark, now, out, &shown);
      drawn.clear();
      for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        for (const qmtest::Quad& q : qmtest::quads_of(*window->DrawList)) drawn.push_back(q);
      // Draws the same text in the same font at the origin, so its quads serve as a pattern to
      // look for among the panel's quads.
      run = qmtest::scratch_quads([&](ImDrawList* dl) {
        ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11);
        if (mono) ImGui::PushFont(mono);
        kit_add_text(dl, ImVec2(0, 0), 0xFFFFFFFF, age);
        if (mono) ImGui::PopFont();
      });
    });
  const auto at = qmtest::find_run(drawn, run);
  ASSERT_TRUE(at) << "the age is not drawn";
  const ShownControl* undo = qmtest::find_control(shown, rename, "Undo");
  ASSERT_TRUE(undo);
  float run_right = 0;
  for (const auto& q : run) run_right = std::max(run_right, q.max.x);
  // The pattern starts at x = 0, so its right edge is also its width: a run 40 wide found at x =
  // 500 ends at 540.
  const float age_right = at->x + run_right;
  EXPECT_LT(age_right, undo->min.x);
  // With the button starting at x = 600, the age must end between 576 and 600.
  EXPECT_GT(age_right, undo->min.x - 24) << "the age follows the description instead of the row's right end";
}

TEST_F(JournalPanel, BadgesAndButtonsByEntry) {
  const auto copy = push(journal_entry_copy(take_journal_id(journal), {dir / "a"}, dir / "b", 1)).id;
  const auto deleted = push(journal_entry_delete(take_journal_id(journal), {dir / "c"}, false, 1, true,
                                                 {quillops::RecycleBinEntry{dir / "c", "id", "c", dir.path(), 1}}))
                           .id;
  const auto permanent = push(journal_entry_delete(take_journal_id(journal), {dir / "d"}, true, 1, true, {})).id;
  const auto rename = push(journal_entry_rename(take_journal_id(journal), dir / "e", dir / "f")).id;
  const auto undone = push(journal_entry_new_folder(take_journal_id(journal), dir / "g")).id;
  // Sets the flag directly, without an undo on disk, since this test is about what the row shows.
  find_journal_entry(journal, undone)->undone = true;

  const ShownControls shown = draw();
  EXPECT_EQ(names_for(shown, undone), Names{"badge:undone"});
  EXPECT_EQ(names_for(shown, rename), Names{"Undo"});  // the next row: the accent button
  EXPECT_EQ(names_for(shown, permanent), Names{"badge:irreversible"});
  EXPECT_EQ(names_for(shown, deleted), Names{"Restore"});
  EXPECT_EQ(names_for(shown, copy), Names{"badge:nothing to undo"});
  // Id 0 stands for the panel itself rather than an entry; its "x" is the close button.
  EXPECT_EQ(names_for(shown, 0), Names{"x"});
  // Newest first: the rename row is above the deletion's.
  EXPECT_LT(qmtest::find_control(shown, rename, "Undo")->min.y, qmtest::find_control(shown, deleted, "Restore")->min.y);
}

TEST_F(JournalPanel, UndoOnAnOlderRowUndoesThatEntry) {
  // The disk is put in the state after the rename, so undoing it has a file to move back to
  // old.txt.
  qmtest::write_file(dir / "new.txt", "x");
  const auto renamed = push(journal_entry_rename(take_journal_id(journal), dir / "old.txt", dir / "new.txt")).id;
  const auto folder_id = push(journal_entry_new_folder(take_journal_id(journal), dir / "made")).id;
  fs::create_directories(dir / "made");

  UndoResult result = click(renamed, "Undo");
  EXPECT_TRUE(result.status);
  EXPECT_TRUE(find_journal_entry(journal, renamed)->undone);
  EXPECT_FALSE(find_journal_entry(journal, folder_id)->undone);
  EXPECT_EQ(qmtest::read_file(dir / "old.txt"), "x");
  EXPECT_EQ(names_for(draw(), renamed), Names{"badge:undone"});
  EXPECT_TRUE(open);

  click(0, "x");
  EXPECT_FALSE(open);
}

TEST_F(JournalPanel, RestoreQueuesTheRestoreJob) {
  std::vector<quillops::RecycleBinEntry> restored;
  // Stands in for the real restore: it records the entries and returns one end of a fresh channel
  // pair, so no file is touched.
  context.start_restore = [&](std::vector<quillops::RecycleBinEntry> entries) {
    restored = entries;
    return quillops::make_operation_channels("restore").first;
  };
  const quillops::RecycleBinEntry binned{dir / "c", "id-1", "c", dir.path(), 1};
  const auto id = push(journal_entry_delete(take_journal_id(journal), {dir / "c"}, false, 1, true, {binned})).id;
  click(id, "Restore");
  EXPECT_EQ(restored, std::vector<quillops::RecycleBinEntry>{binned});
  EXPECT_EQ(queue.operations.size(), 1u);
  // The queued job has not reported an end, so the row reads as undoing, not undone.
  EXPECT_EQ(names_for(draw(), id), Names{"badge:undoing"});
}

TEST_F(JournalPanel, AnEmptyJournalClosesThePanel) {
  EXPECT_TRUE(draw().empty());
  // The output is empty, so it is the empty journal that closes the panel, not a click.
  apply_journal_panel_output(journal, queue, context, {}, open);
  EXPECT_FALSE(open);
}


// The panel's height is its header (32), a separator and 56 per entry up to
// five: those entries show whole, without scrolling, at every zoom.
class JournalPanelHeight : public JournalPanel, public ::testing::WithParamInterface<float> {};

TEST_P(JournalPanelHeight, UpToFiveEntriesShowWithoutScrolling) {
  kit.install(Theme::Dark, 15, GetParam());
  // At zoom 2, five entries need 2 * (32 + 5 * 56) = 624 pixels plus the separator, which fits in
  // 900.
  ImGui::GetIO().DisplaySize = ImVec2(1200, 900);
  for (int n = 1; n <= 5; ++n) {
    push(journal_entry_rename(take_journal_id(journal), dir / "a", dir / "b"));
    // ImGui derives the scroll range from the content size of an earlier frame, so a new entry
    // needs a few frames to count.
    for (int i = 0; i < 3; ++i) draw();
    const ImGuiWindow* rows = nullptr;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
      if (win->Active && std::string_view(win->Name).find("journal_rows") != std::string_view::npos) rows = win;
    ASSERT_NE(rows, nullptr);
    // Half a pixel is allowed for rounding; a row that did not fit would exceed it by far.
    EXPECT_LE(rows->ScrollMax.y, 0.5f) << n << " entries need scrolling";
  }
}

INSTANTIATE_TEST_SUITE_P(Zooms, JournalPanelHeight, ::testing::Values(1.0f, 2.0f));

}  // namespace
}  // namespace quillmoor
