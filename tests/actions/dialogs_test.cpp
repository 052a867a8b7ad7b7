#include <gtest/gtest.h>

#include "actions/dialogs.h"
#include "app_language.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

TEST(DialogModel, AboutWinsOverCloseAndOutcomeComesAfterClosing) {
  std::optional<ModalDialog> dialog = ModalDialog{dialog::Shortcuts{}};
  DialogFrame frame;
  // With both requests set, the About dialog replaces Shortcuts (index 0 below) and nothing is
  // left to carry out.
  frame.close_requested = true;
  frame.about_requested = true;
  EXPECT_FALSE(finish_dialog_frame(dialog, frame));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->index(), 0u);

  dialog = dialog::NewFolder{"x", PaneSide::Right, {}};
  frame.confirm(action::CreateFolder{PaneSide::Right, "x"});
  auto outcome = finish_dialog_frame(dialog, frame);
  EXPECT_FALSE(dialog);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(dialog_action_side(*outcome), PaneSide::Right);
  EXPECT_FALSE(frame.close_requested);  // flags live one frame
}

TEST(DialogModel, VariantOrderAndTitles) {
  qmtest::ScopedAppLanguage language(1);
  // Positions are pinned: an alternative inserted before SessionName would shift 10.
  EXPECT_EQ(ModalDialog{dialog::SessionName{}}.index(), 10u);
  EXPECT_EQ(DialogAction{action::DropAnswer{}}.index(), 6u);
  EXPECT_EQ(dialog_title(dialog::ConfirmDelete{{}, PaneSide::Left, true}), "Permanent deletion");
  EXPECT_EQ(dialog_title(dialog::ConfirmDelete{{}, PaneSide::Left, false}), "Move to recycle bin");
  app_language = 0;
  EXPECT_EQ(dialog_title(dialog::Shortcuts{}), "Aide - Raccourcis clavier");
}

TEST(DialogModel, PathDisplayName) {
  EXPECT_EQ(path_display_name("/a/report.txt"), "report.txt");
  EXPECT_EQ(path_display_name("/"), "/");
  EXPECT_EQ(path_display_name(std::string("/a/b\xff")), "b\xEF\xBF\xBD");
}

struct StandInCase {
  const char* name;
  std::string text;
};

TEST(DialogText, StandInsRoundTripWhatTheFieldCannotHold) {
  const StandInCase cases[] = {
      {"plain", "report.txt"},
      {"emoji", "a\xF0\x9F\x98\x80" "b.txt"},
      {"two emoji", "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89\xF0\x9F\x98\x80"},
      {"private use already there", "x\xEE\x80\x80y"},
      {"invalid byte", "bad\xff.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextStandIns s;
    const std::string edit = to_edit_text(c.text, s);
    // A byte of F0 or more starts a 4-byte sequence, so none may be left.
    for (size_t i = 0; i < edit.size(); ++i)
      EXPECT_LT(static_cast<unsigned char>(edit[i]), 0xF0u) << "no 4-byte sequence left";
    EXPECT_EQ(from_edit_text(edit, s), c.text);
    EXPECT_TRUE(edit_text_fits(c.text, s));
  }
  // The stand-in of an emoji keeps its meaning after an edit removes another one.
  TextStandIns s;
  std::string edit = to_edit_text("\xF0\x9F\x98\x80-\xF0\x9F\x8E\x89", s);
  edit.erase(0, 3);  // the first stand-in (3 bytes) deleted by the user
  EXPECT_EQ(from_edit_text(edit, s), "-\xF0\x9F\x8E\x89");
  EXPECT_EQ(to_edit_text(from_edit_text(edit, s), s), edit);
}

}  // namespace
}  // namespace quillmoor
