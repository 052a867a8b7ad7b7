/*
 * Draws the kit's widgets in a headless ImGui context and checks their sizes, colours and clicks,
 * then how text that is too long is cut and wrapped. The click tests share one path: a first frame
 * records where a widget lies, and a click at a point taken from that rectangle runs the same
 * drawing callback again, giving its result at press and at release. The measuring frame has to
 * come first, and the callback has to lay out the same way, or the point misses. Colours are read
 * back from the vertices of the current window's draw list.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <vector>

#include "app/kit/fit_text.h"
#include "app/kit/widgets.h"
#include "diagnostics/panic.h"
#include "kit_headless.h"

namespace quillmoor {
namespace {

const ThemePalette kDark = ThemePalette::for_dark_mode(true);

TEST(Widgets, AccentButtonClicksOnRelease) {
  qmtest::KitContext kit;
  Response r;
  kit.frame([&] { r = accent_button(kDark, "check", "Save"); });
  EXPECT_FLOAT_EQ(r.max.y - r.min.y, 26);
  // The pair holds what the callback returned at the press and at the release, so the two can be
  // told apart.
  auto [on_press, on_release] = kit.click(qmtest::centre(r.min, r.max), [&] {
    return accent_button(kDark, "check", "Save").clicked;
  });
  EXPECT_FALSE(on_press);
  EXPECT_TRUE(on_release);
  // A press outside the button does nothing.
  auto outside = kit.click(ImVec2(r.max.x + 40, r.max.y + 40), [&] {
    return accent_button(kDark, "check", "Save").clicked;
  });
  EXPECT_FALSE(outside.first || outside.second);
}

TEST(Widgets, DisabledButtonsDoNotClick) {
  qmtest::KitContext kit;
  Response r;
  kit.frame([&] { r = secondary_button(kDark, "Cancel"); });
  // The rectangle comes from an enabled button, so this relies on the disabled one being laid out
  // in the same place. The result waits in a local because EndDisabled must run before the
  // callback returns.
  auto clicks = kit.click(qmtest::centre(r.min, r.max), [&] {
    ImGui::BeginDisabled();
    bool c = secondary_button(kDark, "Cancel").clicked;
    ImGui::EndDisabled();
    return c;
  });
  EXPECT_FALSE(clicks.first || clicks.second);
}

TEST(Widgets, ButtonSizes) {
  qmtest::KitContext kit;
  kit.frame([&] {
    Response icon_only = accent_button(kDark, "check", "");
    EXPECT_FLOAT_EQ(icon_only.max.y - icon_only.min.y, 26);
    EXPECT_FLOAT_EQ(icon_only.max.x - icon_only.min.x, 14 + 2 * 9);  // icon plus padding, no gap
    Response icon = icon_button(kDark, "folder");
    EXPECT_FLOAT_EQ(icon.max.x - icon.min.x, 34);  // 16 + 2 x 9 padding over the 24 minimum
    EXPECT_FLOAT_EQ(icon.max.y - icon.min.y, 24);
    Response tool = toolbar_icon_text_button(kDark.surface, kDark.text, "languages", "EN");
    EXPECT_FLOAT_EQ(tool.max.y - tool.min.y, 24);
  });
  kit.install(Theme::Dark, 15, 2.0f);
  kit.frame([&] {
    Response r = secondary_button(kDark, "Cancel");
    EXPECT_FLOAT_EQ(r.max.y - r.min.y, 52);  // everything grows with the zoom
  });
}

// Works only inside a frame, in the window the widget was drawn in. It sees everything drawn there
// so far in the frame, so a check that a colour is absent must come before anything that draws it.
// The packed value must match exactly, alpha included.
bool has_vertex_colour(Color32 c) {
  const ImU32 want = to_u32(c);
  for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer)
    if (v.col == want) return true;
  return false;
}

TEST(Widgets, DangerButtonKeepsItsColoursInBothThemes) {
  for (Theme theme : {Theme::Light, Theme::Dark}) {
    qmtest::KitContext kit(theme);
    const ThemePalette p = ThemePalette::for_dark_mode(theme == Theme::Dark);
    kit.frame([&] {
      danger_button(p, "trash-2", "Delete");
      EXPECT_TRUE(has_vertex_colour(p.danger));
      // The fill comes from the palette of each theme, but this colour is the same literal in both
      // passes.
      EXPECT_TRUE(has_vertex_colour(rgb(0xFFF3F1)));
    });
  }
  EXPECT_EQ(ThemePalette::for_dark_mode(false).danger, rgb(0xC8322A));
  EXPECT_EQ(ThemePalette::for_dark_mode(true).danger, rgb(0xE85147));
}

TEST(Widgets, DialogHeaderReportsTheCloseClickOnce) {
  qmtest::KitContext kit;
  Response row;
  kit.frame([&] {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    EXPECT_FALSE(dialog_header(kDark, "info", kDark.accent, "About"));
    // The last item's corner is read right after the header, before another item replaces it. With
    // the cursor position from before the header it spans the row.
    row = {false, false, false, start, ImGui::GetItemRectMax()};
  });
  // The close button sits at the right end of the row.
  const ImVec2 close(row.max.x - 10, row.min.y + 10);
  auto header = [&] { return dialog_header(kDark, "info", kDark.accent, "About"); };
  auto [on_press, on_release] = kit.click(close, header);
  EXPECT_FALSE(on_press);
  EXPECT_TRUE(on_release);
  // Starts as true, so the check below passes only if the frame really ran and the header returned
  // false.
  bool next = true;
  kit.frame([&] { next = header(); });
  EXPECT_FALSE(next);
  // Clicking the title does not close.
  auto title = kit.click(ImVec2(row.min.x + 40, row.min.y + 10), header);
  EXPECT_FALSE(title.first || title.second);
}

// A window sized to its content narrows with it: after a zoom out, the
// title row claims the title's width, not the width the window had.
TEST(Widgets, AWindowSizedToItsContentNarrowsAfterAZoomOut) {
  qmtest::KitContext kit(Theme::Dark, 15.0f, 2.0f);
  float width = 0;
  auto frames = [&] {
    // An auto-sized window takes its size from content measured in an earlier frame, so one frame
    // is not enough for the width to settle.
    for (int i = 0; i < 4; ++i)
      kit.frame([&] {
        ImGui::Begin("sized", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
        (void)dialog_header(kDark, "info", kDark.accent, "About Quillmoor");
        ImGui::TextUnformatted("v0.46.2");
        width = ImGui::GetWindowWidth();
        ImGui::End();
      });
    return width;
  };
  const float zoomed = frames();
  // The zoom changes within the same context, so the window keeps its earlier size as its starting
  // point. A new context would hide a width that never shrinks.
  kit.install(Theme::Dark, 15.0f, 1.0f);
  const float plain = frames();
  // Exact scaling would give half the width; 0.6 leaves some slack. A window 400 wide at zoom 2
  // must come out below 240.
  EXPECT_LT(plain, zoomed * 0.6f) << zoomed << " then " << plain;
}

TEST(Widgets, OptionRowChangesOnlyOnAnotherOption) {
  qmtest::KitContext kit;
  const OptionButton options[] = {{0, "FTP"}, {1, "SFTP"}, {2, "WebDAV"}};
  uint8_t current = 0;
  bool changed = false;
  std::vector<Response> rects;
  // The outcome arrives through current and changed, so the value returned to click is of no use
  // here.
  auto draw = [&] {
    option_button_row("protocol", options, current, kDark, changed);
    return false;
  };
  kit.frame([&] {
    // A whole row leaves only its last item's rectangle to read, so each option is drawn as a row
    // of its own, 2 apart, to get all three. The pushed numbers keep the identifiers of these rows
    // apart, and dummy keeps current untouched.
    for (size_t i = 0; i < 3; ++i) {
      if (i) ImGui::SameLine(0, 2);
      const OptionButton one[] = {options[i]};
      uint8_t dummy = current;
      bool c = false;
      ImGui::PushID(int(i) + 100);
      option_button_row("protocol", one, dummy, kDark, c);
      ImGui::PopID();
      rects.push_back({false, false, false, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
    }
  });
  kit.click(qmtest::centre(rects[0].min, rects[0].max), draw);
  EXPECT_EQ(current, 0);
  EXPECT_FALSE(changed);
  // Nothing here resets changed, but it was still false after the click on the selected option, so
  // the true below stems from this click.
  kit.click(qmtest::centre(rects[2].min, rects[2].max), draw);
  EXPECT_EQ(current, 2);
  EXPECT_TRUE(changed);
}

TEST(Widgets, OptionRowEdgeCases) {
  qmtest::KitContext kit;
  uint8_t current = 7;
  bool changed = false;
  kit.frame([&] {
    const ImVec2 before = ImGui::GetCursorScreenPos();
    option_button_row("empty", {}, current, kDark, changed);
    EXPECT_EQ(ImGui::GetCursorScreenPos().y, before.y);  // drew nothing
    // With the value not among the options, no button has the selected fill.
    const OptionButton options[] = {{0, "A"}, {1, "B"}};
    option_button_row("unknown", options, current, kDark, changed);
    EXPECT_FALSE(has_vertex_colour(kDark.accent_soft));
    // The assignment yields current itself, so the row still gets the variable by reference. This
    // row must follow the unknown one, whose check would otherwise find this fill.
    option_button_row("unknown", options, current = 1, kDark, changed);
    EXPECT_TRUE(has_vertex_colour(kDark.accent_soft));
  });
  // A value set by the caller, or one that matches no option, does not count as a change.
  EXPECT_FALSE(changed);
}

TEST(Widgets, MenuRowsSpanTheMenuAndKeepDistinctIdentifiers) {
  qmtest::KitContext kit;
  Response rename, del;
  auto draw = [&] {
    rename = menu_item_row(kDark, "pencil", "Rename", "F2");
    del = menu_item_row(kDark, "trash-2", "Delete", "Del");
    return rename.clicked;
  };
  kit.frame([&] { draw(); });
  EXPECT_FLOAT_EQ(rename.max.x, del.max.x);
  EXPECT_GT(rename.max.x - rename.min.x, 600);  // the window's whole width
  // A click far right of the label, over the key hint, still hits the row.
  auto [on_press, on_release] = kit.click(ImVec2(rename.max.x - 5, (rename.min.y + rename.max.y) / 2), draw);
  EXPECT_TRUE(on_release);
  EXPECT_FALSE(del.clicked);
}

TEST(Widgets, CaptionsSeparatorsAndMessagesLayOut) {
  qmtest::KitContext kit;
  kit.frame([&] {
    icon_caption_row("clock", kDark.muted, "3 s left");
    EXPECT_GT(ImGui::GetItemRectSize().x, 10 + 5);
    icon_caption_row(std::nullopt, kDark.muted, "no icon");
    icon_button(kDark, "copy");
    ImGui::SameLine();
    toolbar_separator(kDark);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 9);
    EXPECT_TRUE(has_vertex_colour(kDark.border));
    dialog_message_label(kDark.danger, "The name is empty.");
    EXPECT_TRUE(has_vertex_colour(kDark.danger));
    // An unknown icon name panics instead of drawing nothing. Names are case-sensitive: "folder"
    // is accepted in the size test, "Folder" is not.
    EXPECT_THROW(menu_item_row(kDark, "no-such-icon", "X"), quillmoor::Panic);
    EXPECT_THROW(icon_button(kDark, "Folder"), quillmoor::Panic);
  });
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// A name cut to the room it has ends in "…", never in a bare piece of a
// name ("archive.z"), and never splits a character.
TEST(FitText, ACutTextEndsInAnEllipsisOnACharacterBoundary) {
  qmtest::KitContext kit(Theme::Dark, 15, 2.0f);
  kit.frame([] {
    const std::string name = "archive.zip";
    const float whole = ImGui::CalcTextSize(name.c_str()).x;
    // The limit is inclusive: a text exactly as wide as its room stays whole, and one pixel less
    // cuts it.
    EXPECT_EQ(fit_text(name, whole).text, name);
    EXPECT_FALSE(fit_text(name, whole).cut);
    const FittedText cut = fit_text(name, whole - 1);
    EXPECT_TRUE(cut.cut);
    EXPECT_TRUE(cut.text.ends_with("\xE2\x80\xA6")) << cut.text;
    EXPECT_LE(ImGui::CalcTextSize(cut.text.c_str()).x, whole - 1);
    // The ellipsis is three bytes in UTF-8, so dropping three bytes leaves the part kept from the
    // name.
    EXPECT_TRUE(name.starts_with(cut.text.substr(0, cut.text.size() - 3)));
    const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt";  // éééééé.txt
    const FittedText short_cut = fit_text(accented, ImGui::CalcTextSize(accented.c_str()).x / 2);
    ASSERT_TRUE(short_cut.cut);
    const std::string kept = short_cut.text.substr(0, short_cut.text.size() - 3);
    // Each é takes two bytes: three kept letters make 6 bytes, while an odd count would end in
    // half a letter.
    EXPECT_EQ(kept.size() % 2, 0u) << "a character was split";
    // Even with no room the ellipsis is returned, so the result can be wider than the width asked
    // for.
    EXPECT_EQ(fit_text(name, 0).text, "\xE2\x80\xA6");
  });
}

// The whole text of a cut one, shown in its tooltip, wraps inside the main
// window (a small one, at 200 %) instead of running past its edge.
TEST(FitText, TheWholeTextInTheTooltipWrapsInsideTheMainWindow) {
  qmtest::KitContext kit(Theme::Dark, 15, 2.0f);
  ImGui::GetIO().DisplaySize = ImVec2(760, 480);
  std::string name = "/data";
  for (int i = 0; i < 6; ++i) name += "/quarterly report part " + std::to_string(i);
  name += "/final_draft_for_the_board.txt";
  auto draw = [&] { fitted_text(name, 200); };
  // The pointer must rest on the first line of text, just below the window's top padding, for the
  // tooltip to appear.
  kit.move_mouse(ImVec2(40, ImGui::GetStyle().WindowPadding.y + 4));
  for (int i = 0; i < 3; ++i) kit.frame(draw);
  ImGuiWindow* tip = nullptr;
  // ImGui gives tooltip windows this name prefix and keeps windows in its list after they are
  // hidden, so WasActive leaves out those not drawn lately.
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->WasActive && std::string_view(w->Name).starts_with("##Tooltip_")) tip = w;
  ASSERT_TRUE(tip) << "no tooltip on the cut text";
  EXPECT_GE(tip->Pos.x, 0);
  EXPECT_LE(tip->Pos.x + tip->Size.x, 760.5f) << "the tooltip runs past the main window";
  std::string shown;
  // Joining the lines must give back the name, so a break may neither drop the space or slash it
  // falls on nor add a character.
  for (const std::string& line : wrap_text(name, 600)) shown += line;
  EXPECT_EQ(shown, name) << "the lines hold the whole text";
  const std::vector<std::string> lines = wrap_text(name, 600);
  ASSERT_GT(lines.size(), 1u);
  // The last line is left out, since it ends where the name ends and not at a break.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].ends_with(' ') || lines[i].ends_with('/')) << "broken inside a word: " << lines[i];
}

}  // namespace
}  // namespace quillmoor
