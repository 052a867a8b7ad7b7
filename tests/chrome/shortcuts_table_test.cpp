#include <gtest/gtest.h>

#include "chrome/shortcut_table.h"

namespace quillmoor {
namespace {

constexpr Mods none{}, ctrl{.ctrl = true}, shift{.shift = true}, alt{.alt = true},
    ctrl_shift{.ctrl = true, .shift = true};

struct ChainCase {
  const char* name;
  std::vector<PressedKey> presses;
  std::vector<ShortcutHit> hits;
};

class ShortcutChain : public testing::TestWithParam<ChainCase> {};

TEST_P(ShortcutChain, PressesGiveCommandsInChainOrder) {
  std::vector<PressedKey> presses = GetParam().presses;
  EXPECT_EQ(run_shortcut_chain(presses), GetParam().hits);
}

using Cmd = Command;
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

TEST(ShortcutMatching, CtrlMustMatchExactlyAltAndShiftMayBeExtra) {
  EXPECT_TRUE(shortcut_matches({Key::F5, {.shift = true, .alt = true}}, none, Key::F5));
  EXPECT_FALSE(shortcut_matches({Key::F5, ctrl}, none, Key::F5));
  EXPECT_FALSE(shortcut_matches({Key::T, none}, ctrl, Key::T));
  EXPECT_FALSE(shortcut_matches({Key::Tab, ctrl}, ctrl_shift, Key::Tab));
}

TEST(ShortcutMatching, ZoomKeysAreConsumedAndEscapeIsOnlyLookedAt) {
  std::vector<PressedKey> presses{{Key::Plus, ctrl}, {Key::Escape, shift}};
  EXPECT_EQ(zoom_shortcut(presses), Command::ZoomIn);
  EXPECT_EQ(presses.size(), 1u);
  EXPECT_TRUE(escape_pressed(presses));
  EXPECT_EQ(presses.size(), 1u);
  std::vector<PressedKey> zero{{Key::Digit0, ctrl}, {Key::Minus, ctrl}};
  EXPECT_EQ(zoom_shortcut(zero), Command::ActualSize);  // the first that matches wins
  EXPECT_EQ(zoom_shortcut(zero), Command::ZoomOut);
}

TEST(KeyGroups, FirstThatAppliesWins) {
  EXPECT_EQ(active_key_group({}), KeyGroup::MainChain);
  EXPECT_EQ(active_key_group({.text_field_focused = true}), KeyGroup::PaletteOrFocus);
  EXPECT_EQ(active_key_group({.quick_preview_open = true, .modal_dialog_shown = true}), KeyGroup::PreviewEscape);
  EXPECT_EQ(active_key_group({.editor_open = true, .quick_preview_open = true}), KeyGroup::Editor);
  EXPECT_EQ(active_key_group({.convert_dialog_open = true, .palette_open = true}), KeyGroup::Nothing);
}

TEST(TypeToFilter, WhitespaceAndControlsAreDropped) {
  EXPECT_EQ(filter_text_from({"a b", "\t", "c\u00A0d", "\x01", "\u00e9"}), "abcd\u00e9");
  EXPECT_EQ(filter_text_from({" ", "\u3000"}), "");
}

}  // namespace
}  // namespace quillmoor
