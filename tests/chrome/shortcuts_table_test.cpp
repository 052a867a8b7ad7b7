/*
 * Checks how the key presses of one frame become commands. The parameterised cases feed a list of
 * presses to the main chain and compare the commands it returns; a second test walks the chain's
 * own rows and the zoom rows to see what a held key does. The rest covers the pieces around the
 * chain: the modifier rule for a single press, the zoom and Escape helpers that work on the same
 * press list, the choice of the key group that applies, and the cleaning of text typed into the
 * filter.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "chrome/shortcut_table.h"

namespace quillmoor {
namespace {

constexpr Mods none{}, ctrl{.ctrl = true}, shift{.shift = true}, alt{.alt = true},
    ctrl_shift{.ctrl = true, .shift = true};

// The presses all belong to one frame; an empty hits list means that they must give no command.
struct ChainCase {
  const char* name;
  std::vector<PressedKey> presses;
  std::vector<ShortcutHit> hits;
};

class ShortcutChain : public testing::TestWithParam<ChainCase> {};

TEST_P(ShortcutChain, PressesGiveCommandsInChainOrder) {
  // A copy the test may hand over as its own, since GetParam() is const.
  std::vector<PressedKey> presses = GetParam().presses;
  EXPECT_EQ(run_shortcut_chain(presses), GetParam().hits);
}

using Cmd = Command;
// Extra Shift or Alt does not stop a match, so Shift+F4 would also fit plain F4; these cases check
// that only the more specific command runs. Two keys of one command, such as Space and Insert,
// give a single hit even in the same frame. Session slots count from 0, so digit 4 is slot 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutChain,
    testing::Values(
        ChainCase{"CtrlShiftTabIsPreviousOnly", {{Key::Tab, ctrl_shift}}, {{Cmd::PrevTab}}},
        ChainCase{"CtrlTabIsNext", {{Key::Tab, ctrl}}, {{Cmd::NextTab}}},
        ChainCase{"ShiftTabSwitchesLikeTab", {{Key::Tab, shift}}, {{Cmd::SwitchSide}}},
        ChainCase{"TabThenDownKeepsChainOrder", {{Key::Tab, none}, {Key::Down, none}},
                  {{Cmd::SwitchSide}, {Cmd::CursorDown}}},
        ChainCase{"ShiftF4DoesNotAlsoEdit", {{Key::F4, shift}}, {{Cmd::NewFileThenEdit}}},
        ChainCase{"AltF7DoesNotAlsoMakeAFolder", {{Key::F7, alt}}, {{Cmd::SearchWindow}}},
        ChainCase{"ShiftDeleteIsPermanent", {{Key::Delete, shift}}, {{Cmd::DeletePermanent}}},
        ChainCase{"ShiftF8GoesToTheBin", {{Key::F8, shift}}, {{Cmd::DeleteToTrash}}},
        ChainCase{"ShiftDeleteBlocksF8", {{Key::Delete, shift}, {Key::F8, none}}, {{Cmd::DeletePermanent}}},
        ChainCase{"AltBackspaceIsBackspace", {{Key::Backspace, alt}}, {{Cmd::Backspace}}},
        ChainCase{"CtrlArrowIsNothing", {{Key::Down, ctrl}}, {}},
        ChainCase{"SpaceBlocksInsert", {{Key::Space, none}, {Key::Insert, none}}, {{Cmd::ToggleSelect}}},
        ChainCase{"CtrlShift4IsSlot3", {{Key::Digit4, ctrl_shift}}, {{Cmd::SessionSlot, 3}}},
        ChainCase{"CtrlShiftSIsCompareNotSave", {{Key::S, ctrl_shift}}, {{Cmd::CompareWindow}}},
        ChainCase{"CtrlHTogglesHidden", {{Key::H, ctrl}}, {{Cmd::ToggleHidden}}},
        ChainCase{"RepeatedPressesActOnce", {{Key::F9, none}, {Key::F9, none}}, {{Cmd::ToggleSidebar}}},
        ChainCase{"FKeys", {{Key::F5, none}, {Key::F6, none}, {Key::F10, none}, {Key::F1, none}},
                  {{Cmd::CopyToOther}, {Cmd::MoveToOther}, {Cmd::ToggleOpsQueue}, {Cmd::ShortcutsHelp}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A key held down sends its press, then auto-repeats, frame after frame.
// Every key of the chain and of the zoom counts each repeat as a press,
// except the ones that start a job (copy, move, paste, undo) or open the
// entry under the cursor (Enter, Right): those run once for one press.
TEST(ShortcutChain, AHeldKeyRunsItsCommandOnEveryRepeatUnlessItStartsAJob) {
  const std::vector<Cmd> once = {Cmd::CopyToOther, Cmd::MoveToOther, Cmd::ClipboardPaste, Cmd::Undo,
                                 Cmd::OpenCursor,  Cmd::EnterCursor};
  // Taken from the real tables, so a row added later is tested as well; if its command must not
  // repeat, it has to join the list above.
  std::vector<ChainRow> rows = main_shortcut_chain();
  rows.insert(rows.end(), zoom_shortcut_rows().begin(), zoom_shortcut_rows().end());
  for (const ChainRow& row : rows) {
    // Zoom commands are answered by zoom_shortcut and not by the chain, so each row has to be put
    // to the right function.
    const bool zoom = row.command == Cmd::ZoomIn || row.command == Cmd::ZoomOut || row.command == Cmd::ActualSize;
    // Plays one frame with a fresh press list and returns how often the row's command ran in it.
    auto frame = [&](bool repeat) {
      std::vector<PressedKey> presses{{row.key, row.mods, repeat}};
      if (zoom) return size_t(zoom_shortcut(presses) == row.command);
      size_t n = 0;
      for (const ShortcutHit& hit : run_shortcut_chain(presses)) n += hit.command == row.command;
      return n;
    };
    const bool acts_once = std::find(once.begin(), once.end(), row.command) != once.end();
    // One press and five repeats: 6 runs for an ordinary command, 1 for a command that acts once.
    size_t runs = frame(false);
    for (int i = 0; i < 5; ++i) runs += frame(true);
    EXPECT_EQ(runs, acts_once ? 1u : 6u) << "command " << int(row.command) << " on key " << int(row.key);
  }
}

// An extra Shift or Alt is ignored but a required one may not be missing: Ctrl+Tab does not match
// Ctrl+Shift+Tab. An extra Ctrl does prevent the match, as with Ctrl+F5.
TEST(ShortcutMatching, CtrlMustMatchExactlyAltAndShiftMayBeExtra) {
  EXPECT_TRUE(shortcut_matches({Key::F5, {.shift = true, .alt = true}}, none, Key::F5));
  EXPECT_FALSE(shortcut_matches({Key::F5, ctrl}, none, Key::F5));
  EXPECT_FALSE(shortcut_matches({Key::T, none}, ctrl, Key::T));
  EXPECT_FALSE(shortcut_matches({Key::Tab, ctrl}, ctrl_shift, Key::Tab));
}

TEST(ShortcutMatching, ZoomKeysAreConsumedAndEscapeIsOnlyLookedAt) {
  std::vector<PressedKey> presses{{Key::Plus, ctrl}, {Key::Escape, shift}};
  EXPECT_EQ(zoom_shortcut(presses), Command::ZoomIn);
  // The zoom press has been taken out and Escape is left; escape_pressed then leaves the list as
  // it is, so later code can still see the key.
  EXPECT_EQ(presses.size(), 1u);
  EXPECT_TRUE(escape_pressed(presses));
  EXPECT_EQ(presses.size(), 1u);
  std::vector<PressedKey> zero{{Key::Digit0, ctrl}, {Key::Minus, ctrl}};
  EXPECT_EQ(zoom_shortcut(zero), Command::ActualSize);  // the first that matches wins
  // The first call removed only the press it used, so the same list now yields the other one.
  EXPECT_EQ(zoom_shortcut(zero), Command::ZoomOut);
}

// The cases with two flags set show the precedence: the editor comes before the quick preview, the
// preview before a modal dialog, and the convert dialog before the palette.
TEST(KeyGroups, FirstThatAppliesWins) {
  EXPECT_EQ(active_key_group({}), KeyGroup::MainChain);
  EXPECT_EQ(active_key_group({.text_field_focused = true}), KeyGroup::PaletteOrFocus);
  EXPECT_EQ(active_key_group({.quick_preview_open = true, .modal_dialog_shown = true}), KeyGroup::PreviewEscape);
  EXPECT_EQ(active_key_group({.editor_open = true, .quick_preview_open = true}), KeyGroup::Editor);
  EXPECT_EQ(active_key_group({.convert_dialog_open = true, .palette_open = true}), KeyGroup::Nothing);
}

TEST(TypeToFilter, WhitespaceAndControlsAreDropped) {
  // The pieces are joined in order once cleaned: "ab", nothing for the tab, "cd" without its
  // no-break space, nothing for the control byte, then the accented letter.
  EXPECT_EQ(filter_text_from({"a b", "\t", "c\u00A0d", "\x01", "\u00e9"}), "abcd\u00e9");
  EXPECT_EQ(filter_text_from({" ", "\u3000"}), "");
  // Every white space of Unicode, the C1 controls too; other letters and
  // bytes that are not UTF-8 stay.
  EXPECT_EQ(filter_text_from({"x\u1680y\u2007\u205F\u0085\u009Bz", "\xFF\u00E9"}), "xyz\xFF\u00E9");
}

}  // namespace
}  // namespace quillmoor
