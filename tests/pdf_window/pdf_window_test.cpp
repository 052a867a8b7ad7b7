// The PDF viewer's window in a headless ImGui context: the password prompt
// typed into, the search field reached with Ctrl+F, keys gated by the host's
// flag, the close button, and the failure text.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/pdf_window/pdf_viewer_window.h"
#include "controls_fit.h"
#include "frame_audit.h"
#include "kit_headless.h"
#include "languages.h"
#include "pdf_fixtures.h"
#include "pdf_viewer_support.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

// Key indices given to ImGui's keys (io.KeyMap) and pressed (io.KeysDown).
constexpr int kEnter = 13, kEscape = 15;

class PdfWindowHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::SetCurrentContext(kit.ctx());
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    ImGui::GetIO().KeyMap[ImGuiKey_Escape] = kEscape;
  }
  std::optional<ViewerAction> frame(PdfViewer& v, std::vector<ViewerKeyPress> presses = {}) {
    std::optional<ViewerAction> out;
    kit.frame([&] {
      // The host's rule: keys count while no widget holds the keyboard.
      const bool keys_active = !ImGui::GetIO().WantTextInput;
      ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, keys_active, false, std::nullopt, presses};
      out = show_pdf_viewer_window(v, in);
    });
    return out;
  }
  bool frames_until(PdfViewer& v, const std::function<bool()>& done) {
    return pdfwin::frames_until([&] { frame(v); }, done);
  }
  void press_enter(PdfViewer& v) {
    ImGui::GetIO().KeysDown[kEnter] = true;
    frame(v);
    ImGui::GetIO().KeysDown[kEnter] = false;
    frame(v);
  }
  qmtest::ScopedLanguages languages{Lang::En};
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  std::shared_ptr<pdfwin::CountingTextures> textures = std::make_shared<pdfwin::CountingTextures>();
};

TEST_F(PdfWindowHeadless, ThePromptTakesTheTypedPasswordAndKeepsKeysAway) {
  const auto plain = dir / "plain.pdf";
  ASSERT_TRUE(qmtest::make_pdf(plain, qmtest::text_pages(2, 1, "behind a password")));
  const auto locked = dir / "locked.pdf";
  if (!qmtest::encrypt_pdf(plain, locked, "open-sesame")) QM_SKIP_WITHOUT_PEER("qpdf is not installed (package qpdf)");
  auto v = PdfViewer::open(locked, false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return std::holds_alternative<pdf_state::NeedsPassword>(v->state); }));
  // The field has the focus by itself: Escape does not close the window.
  ASSERT_TRUE(frames_until(*v, [&] { return ImGui::GetIO().WantTextInput; }));
  EXPECT_FALSE(frame(*v, {{ViewerKey::Escape}}));
  ImGui::GetIO().AddInputCharactersUTF8("wrong");
  frame(*v);
  press_enter(*v);
  ASSERT_TRUE(frames_until(*v, [&] {
    auto* n = std::get_if<pdf_state::NeedsPassword>(&v->state);
    return n && n->wrong_password;
  }));
  ASSERT_TRUE(frames_until(*v, [&] { return ImGui::GetIO().WantTextInput; }));
  ImGui::GetIO().AddInputCharactersUTF8("open-sesame");
  frame(*v);
  EXPECT_EQ(std::get<pdf_state::NeedsPassword>(v->state).password, "open-sesame");
  press_enter(*v);
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready() && !v->textures.empty(); }));
  EXPECT_EQ(v->page_count(), 2u);
}

TEST_F(PdfWindowHeadless, CtrlFFocusesTheSearchAndEnterSearchesThenMovesOn) {
  const auto file = dir / "find.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(2, 2, "needle in a haystack")));
  auto v = PdfViewer::open(file, false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  frame(*v, {{ViewerKey::F, true, false, false}});
  ASSERT_TRUE(frames_until(*v, [&] { return ImGui::GetIO().WantTextInput; }));
  // While the field has the focus the table is off: Right moves no page.
  v->scroll_request.reset();
  frame(*v, {{ViewerKey::Right}});
  EXPECT_FALSE(v->scroll_request);
  ImGui::GetIO().AddInputCharactersUTF8("needle");
  frame(*v);
  press_enter(*v);
  EXPECT_EQ(v->search_serial, 1u);
  ASSERT_TRUE(frames_until(*v, [&] { return !v->search_pending; }));
  ASSERT_EQ(v->matches.size(), 4u);
  EXPECT_EQ(v->current_match, 0u);
  // The field got the focus back: Enter again goes to the second match.
  ASSERT_TRUE(frames_until(*v, [&] { return ImGui::GetIO().WantTextInput; }));
  press_enter(*v);
  EXPECT_EQ(v->current_match, 1u);
  EXPECT_EQ(v->search_serial, 1u);
  // Escape leaves the field first; only a second Escape closes.
  ImGui::GetIO().KeysDown[kEscape] = true;
  frame(*v, {{ViewerKey::Escape}});
  ImGui::GetIO().KeysDown[kEscape] = false;
  for (int i = 0; i < 3; ++i) frame(*v);  // the focus change shows in the frames after
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  auto closed = frame(*v, {{ViewerKey::Escape}});
  ASSERT_TRUE(closed);
  EXPECT_TRUE(std::holds_alternative<viewer_action::Close>(*closed));
}

// Escape in a field only lets go of the keyboard: what was typed stays,
// in the search field and in the password field alike.
TEST_F(PdfWindowHeadless, EscapeInAFieldKeepsWhatWasTyped) {
  const auto file = dir / "typed.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(2, 1, "needle")));
  auto v = PdfViewer::open(file, false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  frame(*v, {{ViewerKey::F, true, false, false}});
  ASSERT_TRUE(frames_until(*v, [&] { return ImGui::GetIO().WantTextInput; }));
  ImGui::GetIO().AddInputCharactersUTF8("needle");
  frame(*v);
  ImGui::GetIO().KeysDown[kEscape] = true;
  frame(*v, {{ViewerKey::Escape}});
  ImGui::GetIO().KeysDown[kEscape] = false;
  for (int i = 0; i < 3; ++i) frame(*v);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  EXPECT_EQ(v->search_text, "needle");
  EXPECT_EQ(v->search_serial, 0u);  // Escape searches nothing
  v.reset();  // one PDF engine at a time

  const auto plain = dir / "plain.pdf";
  ASSERT_TRUE(qmtest::make_pdf(plain, qmtest::text_pages(1, 1, "locked")));
  const auto locked = dir / "locked.pdf";
  if (!qmtest::encrypt_pdf(plain, locked, "pw")) QM_SKIP_WITHOUT_PEER("qpdf is not installed (package qpdf)");
  auto w = PdfViewer::open(locked, false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*w, [&] { return std::holds_alternative<pdf_state::NeedsPassword>(w->state); }));
  ASSERT_TRUE(frames_until(*w, [&] { return ImGui::GetIO().WantTextInput; }));
  ImGui::GetIO().AddInputCharactersUTF8("half-typed");
  frame(*w);
  ImGui::GetIO().KeysDown[kEscape] = true;
  EXPECT_FALSE(frame(*w, {{ViewerKey::Escape}}));
  ImGui::GetIO().KeysDown[kEscape] = false;
  for (int i = 0; i < 3; ++i) frame(*w);
  EXPECT_EQ(std::get<pdf_state::NeedsPassword>(w->state).password, "half-typed");
}

TEST_F(PdfWindowHeadless, TheCloseButtonAndTheFailureText) {
  qmtest::write_file(dir / "bad.pdf", "%PDF-1.4 this is not a document");
  auto v = PdfViewer::open(dir / "bad.pdf", false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return std::holds_alternative<pdf_state::Failed>(v->state); }));
  frame(*v);  // the toolbar settles against the right edge
  const float w = ImGui::GetIO().DisplaySize.x;
  std::optional<ViewerAction> action;
  kit.click(ImVec2(w - 8 - 12, 5 + 12), [&] {
    ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, true, false, std::nullopt, {}};
    if (auto a = show_pdf_viewer_window(*v, in)) action = a;
    return action.has_value();
  });
  ASSERT_TRUE(action);
  EXPECT_TRUE(std::holds_alternative<viewer_action::Close>(*action));
  // Keys off (a dialog or a field elsewhere): Escape does nothing.
  std::optional<ViewerAction> none;
  kit.frame([&] {
    const std::vector<ViewerKeyPress> escape{{ViewerKey::Escape}};
    ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, false, false, std::nullopt, escape};
    none = show_pdf_viewer_window(*v, in);
  });
  EXPECT_FALSE(none);
}

// The search status grows and shrinks ("searching...", a count, "no match")
// and the match buttons come and go: the controls to their left stay put.
// The page field counts as focused only while the viewer window has the
// system's keyboard: when another window takes it, the field lets go, the
// typed page is gone to and the field shows the current page again.
TEST_F(PdfWindowHeadless, ThePageFieldLetsGoWhenTheWindowLosesTheKeyboard) {
  const auto file = dir / "pages.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(3, 1, "text")));
  ImGui::GetIO().DisplaySize = ImVec2(1600, 900);
  auto v = PdfViewer::open(file, false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  bool has_keyboard = true;
  ShownControls shown;
  auto draw = [&] {
    shown.clear();
    ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, !ImGui::GetIO().WantTextInput, false,
                        std::nullopt, {}, &shown};
    in.window_has_keyboard = has_keyboard;
    show_pdf_viewer_window(*v, in);
    return false;
  };
  for (int i = 0; i < 3; ++i) kit.frame([&] { draw(); });
  const ShownControl* pages = qmtest::shown_control(shown, "pages");
  ASSERT_TRUE(pages);
  // Previous and next page (24 wide, 4 apart), then the 38-wide field.
  kit.click(ImVec2(pages->min.x + 2 * (24 + 4) + 19, (pages->min.y + pages->max.y) / 2), draw);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  // The field held "1": Backspace, then 3.
  constexpr int kBackspace = 14;
  ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = kBackspace;
  ImGui::GetIO().KeysDown[kBackspace] = true;
  kit.frame([&] { draw(); });
  ImGui::GetIO().KeysDown[kBackspace] = false;
  kit.frame([&] { draw(); });
  ImGui::GetIO().AddInputCharactersUTF8("3");
  kit.frame([&] { draw(); });
  kit.frame([&] { draw(); });
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  has_keyboard = false;
  ASSERT_TRUE(pdfwin::frames_until([&] { kit.frame([&] { draw(); }); },
                                   [&] { return !ImGui::GetIO().WantTextInput && v->current_page == 2; }));
  kit.frame([&] { draw(); });
  EXPECT_EQ(v->page_input, "3");
}

TEST_F(PdfWindowHeadless, TheToolbarKeepsItsControlsInPlaceWhateverTheSearchShows) {
  const auto file = dir / "find.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(2, 2, "needle in a haystack")));
  ImGui::GetIO().DisplaySize = ImVec2(1600, 900);  // the whole toolbar in view
  auto v = PdfViewer::open(file, false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  // Where every control of the toolbar is drawn, in order (its top: a group
  // with the match buttons may be taller).
  std::string width;
  auto toolbar_width = [&] {
    ShownControls shown;
    kit.frame([&] {
      ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, true, false, std::nullopt, {}, &shown};
      show_pdf_viewer_window(*v, in);
    });
    width.clear();
    for (const ShownControl& c : shown)
      width += fmt::format("{} {}..{} {}\n", c.name, c.min.x, c.max.x, c.min.y);
    return width;
  };
  std::vector<std::string> statuses;
  std::string at;
  auto search = [&](const char* query) {
    v->search_text = query;
    v->submit_search(false);
    ASSERT_TRUE(pdfwin::frames_until([&] { toolbar_width(); }, [&] {
      statuses.push_back(pdf_search_status(*v));
      EXPECT_EQ(width, at) << "with \"" << statuses.back() << "\"";
      return !v->search_pending;
    }));
    EXPECT_EQ(toolbar_width(), at) << "with \"" << pdf_search_status(*v) << "\"";
  };
  for (float zoom : {1.0f, 2.0f}) {
    SCOPED_TRACE(zoom);
    kit.install(Theme::Dark, 15, zoom);
    for (int i = 0; i < 3; ++i) toolbar_width();  // the toolbar settles against the right edge
    at = toolbar_width();
    ASSERT_FALSE(at.empty());
    search("needle");
    EXPECT_EQ(v->matches.size(), 4u);
    EXPECT_EQ(pdf_search_status(*v), "1 / 4");
    search("absent");
    EXPECT_EQ(pdf_search_status(*v), "no match");
  }
  EXPECT_EQ(statuses.front(), "searching...");
}

// From a document that shows "/ 0" pages (one that failed to open) to one of
// 300 pages, the document and page buttons stay where a click found them.
TEST_F(PdfWindowHeadless, TheDocumentAndPageButtonsStayWhateverThePageCount) {
  ASSERT_TRUE(qmtest::make_pdf(dir / "a_long.pdf", qmtest::text_pages(300, 1, "page")));
  qmtest::write_file(dir / "b_broken.pdf", "%PDF-1.4 this is not a document");
  ImGui::GetIO().DisplaySize = ImVec2(1600, 900);  // the whole toolbar on one row
  auto v = PdfViewer::open(dir / "a_long.pdf", true, pdfwin::services(textures));
  ASSERT_EQ(v->documents.size(), 2u);
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  ASSERT_EQ(v->page_count(), 300u);
  auto places = [&] {
    std::string out;
    for (int i = 0; i < 3; ++i) {
      ShownControls shown;
      kit.frame([&] {
        ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, true, false, std::nullopt, {}, &shown};
        show_pdf_viewer_window(*v, in);
      });
      out.clear();
      for (const char* name : {"documents", "pages"})
        if (const ShownControl* c = qmtest::shown_control(shown, name))
          out += fmt::format("{} {}..{}\n", name, c->min.x, c->max.x);
    }
    return out;
  };
  const std::string long_document = places();
  ASSERT_NE(long_document.find("documents"), std::string::npos);
  v->next_document();
  ASSERT_TRUE(frames_until(*v, [&] { return std::holds_alternative<pdf_state::Failed>(v->state); }));
  EXPECT_EQ(places(), long_document) << "with \"/ 0\" against \"/ 300\"";
}

// A search made in one document says nothing about the next: a locked
// document shows no "no match" from the document before, nor once its
// password is given.
TEST_F(PdfWindowHeadless, TheSearchStatusBelongsToTheDocumentItWasMadeIn) {
  ASSERT_TRUE(qmtest::make_pdf(dir / "a_find.pdf", qmtest::text_pages(2, 2, "needle in a haystack")));
  ASSERT_TRUE(qmtest::make_pdf(dir / "plain.tmp", qmtest::text_pages(1, 1, "behind a password")));
  if (!qmtest::encrypt_pdf(dir / "plain.tmp", dir / "b_locked.pdf", "open-sesame"))
    QM_SKIP_WITHOUT_PEER("qpdf is not installed (package qpdf)");
  auto v = PdfViewer::open(dir / "a_find.pdf", true, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  v->search_text = "needle";
  v->submit_search(false);
  ASSERT_TRUE(frames_until(*v, [&] { return !v->search_pending; }));
  EXPECT_EQ(pdf_search_status(*v), "1 / 4");
  v->next_document();
  ASSERT_TRUE(frames_until(*v, [&] { return std::holds_alternative<pdf_state::NeedsPassword>(v->state); }));
  EXPECT_EQ(pdf_search_status(*v), "") << "the locked document was never searched";
  v->start_engine(std::string("open-sesame"));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  EXPECT_EQ(pdf_search_status(*v), "") << "a status left from the locked state";
  EXPECT_EQ(v->search_text, "needle") << "the query is kept";
  v->submit_search(false);  // Enter searches this document
  ASSERT_TRUE(frames_until(*v, [&] { return !v->search_pending; }));
  EXPECT_EQ(pdf_search_status(*v), "no match");
}

// At every zoom and size, in both languages, every control of the toolbar
// is whole inside the window, none over another (in a narrow window the
// first ones go on a row of their own): the close button is where a click
// finds it at the right end, and so is the first control, previous
// document, at the other end; the file name is cut rather than pushing the
// toolbar out.
TEST_F(PdfWindowHeadless, EveryControlIsInReachAtEveryZoomAndSize) {
  const auto file = dir / "a_document_with_a_fairly_long_name_for_its_header.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(2, 1, "text")));
  ASSERT_TRUE(qmtest::make_pdf(dir / "b_second.pdf", qmtest::text_pages(1, 1, "more")));
  auto v = PdfViewer::open(file, true, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  ASSERT_EQ(v->documents.size(), 2u);
  struct Case {
    float zoom;
    ImVec2 display;
    Lang lang;
  };
  const Case cases[] = {{1.0f, {760, 480}, Lang::En},   {2.0f, {760, 480}, Lang::Fr},  {1.5f, {760, 480}, Lang::En},
                        {1.5f, {1280, 800}, Lang::Fr},  {2.0f, {1024, 640}, Lang::En}, {2.0f, {1600, 1000}, Lang::En},
                        {1.0f, {1600, 1000}, Lang::Fr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " " << c.display.x << "x" << c.display.y);
    qmtest::ScopedLanguages lang{c.lang};
    kit.install(Theme::Dark, 15, c.zoom);
    ImGui::GetIO().DisplaySize = c.display;
    ShownControls shown;
    auto draw = [&] {
      shown.clear();
      ViewerBodyInputs in{ImVec2(0, 0), c.display, true, false, std::nullopt, {}, &shown};
      return show_pdf_viewer_window(*v, in);
    };
    for (int i = 0; i < 3; ++i) kit.frame([&] { draw(); });  // the toolbar settles on its rows
    qmtest::expect_controls_fit(shown, c.display);
    const ShownControl* close = qmtest::shown_control(shown, "close");
    const ShownControl* documents = qmtest::shown_control(shown, "documents");
    ASSERT_TRUE(close && documents);
    std::optional<ViewerAction> action;
    kit.click(qmtest::centre(close->min, close->max), [&] {
      if (auto a = draw()) action = a;
      return action.has_value();
    });
    ASSERT_TRUE(action);
    EXPECT_TRUE(std::holds_alternative<viewer_action::Close>(*action));
    // Previous document: the left half of the group.
    const size_t before = v->document_index;
    kit.click(ImVec2(documents->min.x + 6 * c.zoom, (documents->min.y + documents->max.y) / 2), [&] {
      draw();
      return v->document_index != before;
    });
    EXPECT_NE(v->document_index, before) << "previous document not reached";
  }
}

// A comic archive's toolbar has no search, copy or print: fit, zoom, page
// and window controls remain.
TEST_F(PdfWindowHeadless, AComicArchiveShowsNoSearchCopyOrPrint) {
  QM_REQUIRE_PROGRAM("zip", "zip");
  ASSERT_TRUE(qmtest::make_comic(dir / "book.cbz", 3));
  ImGui::GetIO().DisplaySize = ImVec2(1600, 900);
  auto v = PdfViewer::open(dir / "book.cbz", false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  EXPECT_TRUE(v->comic());
  ShownControls shown;
  kit.frame([&] {
    ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, true, false, std::nullopt, {}, &shown};
    show_pdf_viewer_window(*v, in);
  });
  std::vector<std::string> names;
  for (const ShownControl& c : shown) names.push_back(c.name);
  for (const char* gone : {"search", "copy", "print"})
    EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << gone;
  for (const char* kept : {"pages", "zoom", "fit", "open_with", "fullscreen", "close"})
    EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
}

// The bounds of the vertices drawn in `colour` with the plain-fill texel
// (nothing: none drawn).
std::optional<std::pair<ImVec2, ImVec2>> fill_bounds(const ImDrawList& list, ImU32 colour) {
  const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  std::optional<std::pair<ImVec2, ImVec2>> out;
  for (const ImDrawVert& vert : list.VtxBuffer) {
    if (vert.col != colour || vert.uv.x != white.x || vert.uv.y != white.y) continue;
    if (!out) out.emplace(vert.pos, vert.pos);
    out->first = ImVec2(std::min(out->first.x, vert.pos.x), std::min(out->first.y, vert.pos.y));
    out->second = ImVec2(std::max(out->second.x, vert.pos.x), std::max(out->second.y, vert.pos.y));
  }
  return out;
}

// The page column is laid out in points: at 200 % the margin beside a wide
// page, its shadow and a match's growth are twice as many pixels, and the
// page is rendered for twice the pixels.
TEST_F(PdfWindowHeadless, ThePageMarginsShadowAndHighlightsFollowTheInterfaceZoom) {
  const auto file = dir / "find.pdf";
  ASSERT_TRUE(qmtest::make_pdf(file, qmtest::text_pages(1, 1, "needle in a haystack")));
  ImGui::GetIO().DisplaySize = ImVec2(900, 700);
  for (float z : {1.0f, 2.0f}) {
    SCOPED_TRACE(z);
    kit.install(Theme::Dark, 15, z);
    auto v = PdfViewer::open(file, false, pdfwin::services(textures));
    ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
    frame(*v);
    v->set_zoom(2.0f, ZoomMode::Custom);  // 1224 points wide: wider than the view
    v->search_text = "needle";
    v->submit_search(false);
    ASSERT_TRUE(frames_until(*v, [&] { return !v->search_pending; }));
    ASSERT_EQ(v->matches.size(), 1u);
    ASSERT_FALSE(v->matches[0].rects.empty());
    frame(*v);
    frame(*v);
    ImGuiWindow* scroll = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).find("pdf_scroll") != std::string_view::npos) scroll = w;
    ASSERT_TRUE(scroll);
    const auto sheet = fill_bounds(*scroll->DrawList, IM_COL32_WHITE);
    const auto shadow = fill_bounds(*scroll->DrawList, IM_COL32(0, 0, 0, 40));
    const auto match = fill_bounds(*scroll->DrawList, IM_COL32(255, 140, 0, 110));
    ASSERT_TRUE(sheet && shadow && match);
    EXPECT_NEAR(sheet->first.x, scroll->Pos.x + 16 * z, 0.01);
    EXPECT_NEAR(sheet->second.x - sheet->first.x, 612 * 2 * z, 0.5);
    EXPECT_NEAR(sheet->first.y, scroll->Pos.y + 16 * z - scroll->Scroll.y, 0.01);
    EXPECT_NEAR(sheet->first.x - shadow->first.x, z, 0.01);
    EXPECT_NEAR(shadow->second.y - sheet->second.y, z, 0.01);
    // The fill's inner vertices sit half a pixel inside its shape.
    const PdfMatchRect& r = v->matches[0].rects[0];
    const float left = sheet->first.x + (std::min(r.left, r.right) * 2 - 1) * z;
    const float right = sheet->first.x + (std::max(r.left, r.right) * 2 + 1) * z;
    EXPECT_NEAR(match->first.x, left, 0.75);
    EXPECT_NEAR(match->second.x, right, 0.75);
    ASSERT_TRUE(v->pending_renders.count(0));
    EXPECT_NEAR(v->pending_renders[0], 2 * z, 0.01);
  }
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// A comic whose unpacking stopped part-way (a tar cut inside its second
// page) shows the pages it has and says, above them, that some are missing.
TEST_F(PdfWindowHeadless, AComicOpenedInPartSaysSoAboveItsPages) {
  QM_REQUIRE_PROGRAM("bsdtar", "libarchive-tools");
  const std::filesystem::path book = dir / "book.cbt";
  ASSERT_TRUE(qmtest::make_comic_of(book, {{"1.png", 40, 60, ""}, {"2.png", 400, 600, std::string(4000, 'x')}}, true));
  // The first member and its data fill the first 1024 bytes; the cut falls
  // inside the second member's data.
  std::filesystem::resize_file(book, 1024 + 512 + 1000);
  ImGui::GetIO().DisplaySize = ImVec2(1000, 700);
  auto v = PdfViewer::open(book, false, pdfwin::services(textures));
  ASSERT_TRUE(frames_until(*v, [&] { return v->ready(); }));
  frame(*v);
  std::string drawn;
  for (const std::string& t : qmtest::drawn_texts(qmtest::drawn_glyphs(*ImGui::FindWindowByName("kit_test"))))
    drawn += t + "\n";
  EXPECT_NE(drawn.find("Some pages could not be unpacked"), std::string::npos) << drawn;
}

}  // namespace
}  // namespace quillmoor
