// Viewer windows as real SDL windows under Xvfb beside a main GL window: two
// at once, a real picture loaded and drawn, and the main window's text
// intact after one closes (the viewer's renderer deletes the shared font
// texture on its way out).
#include <gtest/gtest.h>
#include <SDL.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/kit/fonts.h"
#include "app/kit/text_field.h"
#include "app/viewer_window/gl_viewer_textures.h"
#include "app/viewer_window/image_viewer_window.h"
#include "app/viewer_window/viewer_host.h"
#include "gl_screenshot.h"
#include "temp_dir.h"
#include "viewers/image_viewer.h"
#include "x11_window_text.h"
#include "wait.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct StandInDocument : ViewerContent {
  ViewerKind kind() const override { return ViewerKind::Pdf; }
  fs::path current_file() const override { return "/docs/report.pdf"; }
};

void host_main_text() {
  ImGui::TextUnformatted("The main window still writes this line.");
}

TEST(ViewerHostWindows, TwoWindowsAPictureAndTheMainTextAfterClosing) {
  qmtest::GlScreenshot main("viewer_host_main", 480, 120);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  const qmtest::Shot first = main.render(3, host_main_text);
  ASSERT_GT(first.distinct(), 8u);

  qmtest::TempDir dir;
  std::vector<uint8_t> px(64 * 48 * 4, 255);
  for (size_t i = 0; i < px.size(); i += 4) px[i + 1] = 0;  // magenta-free purple: red + blue
  ASSERT_TRUE(stbi_write_png((dir / "one.png").c_str(), 64, 48, 4, px.data(), 64 * 4));

  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  host.set_body(ViewerKind::Image, image_viewer_body());
  int document_frames = 0;
  host.set_body(ViewerKind::Pdf, [&](ViewerContent&, const ViewerBodyInputs&) -> std::optional<ViewerAction> {
    ++document_frames;
    ImGui::TextUnformatted("document");
    return std::nullopt;
  });
  ImageViewer* image = nullptr;
  host.list().open(ViewerKind::Image, [&]() -> std::unique_ptr<ViewerContent> {
    ImageViewerServices services;
    services.textures = gl_viewer_textures();
    auto made = ImageViewer::open(dir / "one.png", true, std::move(services));
    image = made.get();
    return made;
  });
  host.list().open(ViewerKind::Pdf, [] { return std::make_unique<StandInDocument>(); });

  const auto limit = std::chrono::steady_clock::now() + qmtest::kWaitLimit;
  while (image->phase() == ImageViewerPhase::Loading && std::chrono::steady_clock::now() < limit) {
    ViewerFrameRequests r = host.draw({Theme::Dark, 15, 1});
    EXPECT_TRUE(r.actions.empty());
    EXPECT_TRUE(r.close_list.empty());
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(image->phase(), ImageViewerPhase::Loaded);
  host.draw({Theme::Dark, 15, 1});
  EXPECT_FALSE(image->last_area.empty());  // the body laid out its image area
  EXPECT_GT(document_frames, 0);

  ASSERT_NE(host.surface(0), nullptr);
  ASSERT_NE(host.surface(1), nullptr);
  const auto a = host.surface(0)->native_handle(), b = host.surface(1)->native_handle();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(host.list().windows()[0].native_window, a);

  host.close({0});
  ASSERT_EQ(host.list().windows().size(), 1u);
  EXPECT_EQ(host.list().windows()[0].kind, ViewerKind::Pdf);
  ImGui::SetCurrentContext(main.ctx());
  EXPECT_NE(ImGui::GetIO().Fonts->TexID, ImTextureID{}) << "the main window lost its font texture";
  const qmtest::Shot after = main.render(2, host_main_text);
  qmtest::save_screenshot(after, "viewer_host_main_after_close.png");
  EXPECT_EQ(after.rgba, first.rgba) << "the main window's text changed after a viewer closed";

  host.close_all();
  ImGui::SetCurrentContext(main.ctx());
  EXPECT_NE(ImGui::GetIO().Fonts->TexID, ImTextureID{});
}

// Pictures named `names` in `dir`, the first of them in an image viewer
// window of `host`, drawn once.
ImageViewer* open_pictures(ViewerHost& host, const qmtest::TempDir& dir, std::initializer_list<const char*> names) {
  std::vector<uint8_t> px(8 * 8 * 4, 255);
  for (const char* name : names)
    if (!stbi_write_png((dir / name).c_str(), 8, 8, 4, px.data(), 8 * 4)) return nullptr;
  host.set_body(ViewerKind::Image, image_viewer_body());
  ImageViewer* image = nullptr;
  host.list().open(ViewerKind::Image, [&]() -> std::unique_ptr<ViewerContent> {
    ImageViewerServices services;
    services.textures = gl_viewer_textures();
    auto made = ImageViewer::open(dir / *names.begin(), true, std::move(services));
    image = made.get();
    return made;
  });
  host.draw({Theme::Dark, 15, 1});
  return host.surface(0) ? image : nullptr;
}

// A viewer window is mapped only once it holds a picture: never as an empty,
// see-through frame while its first frame is still to come (a document from a
// server, glyphs of a script seen for the first time).
TEST(ViewerHostWindows, AWindowIsShownOnlyWithItsFirstPicture) {
  qmtest::GlScreenshot main("viewer_host_mapping", 200, 100);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  const ViewerSurfaceShared shared{main.window(), main.gl_context(), main.ctx(), nullptr};
  std::unique_ptr<ViewerSurface> s = ViewerSurface::create(shared, "report.pdf", {Theme::Dark, 15, 1});
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->native_handle());
  EXPECT_FALSE(qmtest::window_viewable(*s->native_handle())) << "mapped before anything was drawn";
  auto frame = [&](std::string_view text) {
    s->begin_frame({Theme::Dark, 15, 1});
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("viewer");
    kit_text(text);
    ImGui::End();
    s->end_frame();
  };
  // Glyphs the shared atlas lacks: this frame is not shown, nor the window.
  frame("\xE6\x9D\xB1\xE4\xBA\xAC \xEC\x84\x9C\xEC\x9A\xB8");  // 東京 서울
  ImGui::SetCurrentContext(main.ctx());
  if (fonts_need_rebuild(s->context())) {
    EXPECT_FALSE(qmtest::window_viewable(*s->native_handle())) << "mapped with a frame that was not drawn";
  }
  main.render(1, host_main_text);  // the main loop adds the glyphs
  frame("report.pdf");
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!qmtest::window_viewable(*s->native_handle()) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(qmtest::window_viewable(*s->native_handle())) << "not shown once drawn";
  s.reset();
}

TEST(ViewerHostWindows, TheWindowManagerReadsTheTitleInUtf8) {
  qmtest::GlScreenshot main("viewer_host_title", 200, 100);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  qmtest::TempDir dir;
  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  ImageViewer* image = open_pictures(host, dir, {"\xC3\xA9t\xC3\xA9.png", "\xE6\x9D\xB1.png"});  // été, 東
  ASSERT_NE(image, nullptr);
  const auto window = host.surface(0)->native_handle();
  ASSERT_TRUE(window);
  const std::string first = "\xC3\xA9t\xC3\xA9.png \xE2\x80\x94 Quillmoor";
  EXPECT_EQ(qmtest::window_text(*window, "WM_NAME"), first);
  EXPECT_EQ(qmtest::window_text(*window, "_NET_WM_NAME"), first);
  // The next picture renames the window.
  image->next();
  host.draw({Theme::Dark, 15, 1});
  const std::string second = "\xE6\x9D\xB1.png \xE2\x80\x94 Quillmoor";
  EXPECT_EQ(qmtest::window_text(*window, "WM_NAME"), second);
  EXPECT_EQ(qmtest::window_text(*window, "_NET_WM_NAME"), second);
  host.close_all();
}

// Right held down: SDL sends the press, then auto-repeats, each in a frame of
// its own. Every repeat moves one more picture, as a press does.
TEST(ViewerHostWindows, AHeldRightMovesOnePictureOnEachRepeat) {
  qmtest::GlScreenshot main("viewer_host_keys", 320, 80);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  qmtest::TempDir dir;
  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  ImageViewer* image = open_pictures(host, dir, {"a.png", "b.png", "c.png", "d.png"});
  ASSERT_NE(image, nullptr);
  const uint32_t id = host.surface(0)->window_id();
  auto key = [&](Uint32 type, bool repeat) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.windowID = id;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat ? 1 : 0;
    ev.key.keysym.scancode = SDL_SCANCODE_RIGHT;
    ev.key.keysym.sym = SDLK_RIGHT;
    EXPECT_TRUE(host.route_event(ev));
    host.draw({Theme::Dark, 15, 1});
  };
  key(SDL_KEYDOWN, false);
  EXPECT_EQ(image->current_file().filename(), "b.png");
  for (int i = 0; i < 2; ++i) key(SDL_KEYDOWN, true);
  key(SDL_KEYUP, false);
  EXPECT_EQ(image->current_file().filename(), "d.png");
  host.close_all();
}

// A field of a viewer window (the PDF search) gets what SDL types into that
// window, characters above U+FFFF included: ImGui's own queue turns those
// into U+FFFD.
TEST(ViewerHostWindows, AFieldOfAViewerWindowTakesTypedCharactersOfEveryPlane) {
  qmtest::GlScreenshot main("viewer_host_typing", 320, 80);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  std::string field;
  int frames = 0;
  host.set_body(ViewerKind::Pdf, [&](ViewerContent&, const ViewerBodyInputs&) -> std::optional<ViewerAction> {
    if (frames++ == 0) ImGui::SetKeyboardFocusHere();
    kit_input_text("##typed", field);
    return std::nullopt;
  });
  host.list().open(ViewerKind::Pdf, [] { return std::make_unique<StandInDocument>(); });
  for (int i = 0; i < 3; ++i) host.draw({Theme::Dark, 15, 1});
  ASSERT_NE(host.surface(0), nullptr);
  const uint32_t id = host.surface(0)->window_id();
  for (const char* text : {"a", "\xF0\x9F\x8E\x89", "\xE5\xB7\x9D", "b"}) {  // a, 🎉, 川, b
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    ev.text.windowID = id;
    std::snprintf(ev.text.text, sizeof ev.text.text, "%s", text);
    EXPECT_TRUE(host.route_event(ev));
    host.draw({Theme::Dark, 15, 1});
  }
  host.draw({Theme::Dark, 15, 1});
  EXPECT_EQ(field, "a\xF0\x9F\x8E\x89\xE5\xB7\x9D" "b");
  host.close_all();
}

// A quick Ctrl+A read after Ctrl went up again (SDL's own state already has
// no Ctrl, as after a slow frame) still selects the field's text: the key
// events bring their own modifiers.
TEST(ViewerHostWindows, AQuickCtrlAInAFieldOfAViewerWindowSelectsItsText) {
  qmtest::GlScreenshot main("viewer_host_chord", 320, 80);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  std::string field = "report";
  int frames = 0;
  host.set_body(ViewerKind::Pdf, [&](ViewerContent&, const ViewerBodyInputs&) -> std::optional<ViewerAction> {
    if (frames++ == 0) ImGui::SetKeyboardFocusHere();
    kit_input_text("##typed", field);
    return std::nullopt;
  });
  host.list().open(ViewerKind::Pdf, [] { return std::make_unique<StandInDocument>(); });
  for (int i = 0; i < 3; ++i) host.draw({Theme::Dark, 15, 1});
  ASSERT_NE(host.surface(0), nullptr);
  const uint32_t id = host.surface(0)->window_id();
  auto key = [&](Uint32 type, SDL_Scancode code, Uint16 mod) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.windowID = id;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = code;
    ev.key.keysym.sym = SDL_GetKeyFromScancode(code);
    ev.key.keysym.mod = mod;
    SDL_SetModState(KMOD_NONE);
    EXPECT_TRUE(host.route_event(ev));
  };
  key(SDL_KEYDOWN, SDL_SCANCODE_END, KMOD_NONE);
  host.draw({Theme::Dark, 15, 1});
  key(SDL_KEYUP, SDL_SCANCODE_END, KMOD_NONE);
  key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
  key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL);
  host.draw({Theme::Dark, 15, 1});
  key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LCTRL);
  key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
  SDL_Event typed{};
  typed.type = SDL_TEXTINPUT;
  typed.text.windowID = id;
  std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "Z");
  EXPECT_TRUE(host.route_event(typed));
  for (int i = 0; i < 2; ++i) host.draw({Theme::Dark, 15, 1});
  EXPECT_EQ(field, "Z");
  host.close_all();
}


// Keypad keys reach a viewer as the user reads them: digits with Num Lock
// on, the arrows and page keys printed on them with it off.
TEST(ViewerHostWindows, KeypadKeysFollowNumLock) {
  qmtest::GlScreenshot main("viewer_host_keypad", 320, 80);
  ASSERT_TRUE(main.ready());
  install_fonts(main.ctx(), Theme::Dark, 15, 1);
  ViewerHost host(ViewerSurfaceShared{main.window(), main.gl_context(), main.ctx(), nullptr});
  std::vector<ViewerKey> seen;
  host.set_body(ViewerKind::Pdf, [&](ViewerContent&, const ViewerBodyInputs& in) -> std::optional<ViewerAction> {
    for (const ViewerKeyPress& p : in.presses) seen.push_back(p.key);
    return std::nullopt;
  });
  host.list().open(ViewerKind::Pdf, [] { return std::make_unique<StandInDocument>(); });
  for (int i = 0; i < 3; ++i) host.draw({Theme::Dark, 15, 1});
  ASSERT_NE(host.surface(0), nullptr);
  const uint32_t id = host.surface(0)->window_id();
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    ViewerKey expected;
  };
  for (const Case& c : {Case{SDLK_KP_4, KMOD_NONE, ViewerKey::Left}, Case{SDLK_KP_6, KMOD_NONE, ViewerKey::Right},
                        Case{SDLK_KP_8, KMOD_NONE, ViewerKey::Up}, Case{SDLK_KP_2, KMOD_NONE, ViewerKey::Down},
                        Case{SDLK_KP_7, KMOD_NONE, ViewerKey::Home}, Case{SDLK_KP_1, KMOD_NONE, ViewerKey::End},
                        Case{SDLK_KP_9, KMOD_NONE, ViewerKey::PageUp}, Case{SDLK_KP_3, KMOD_NONE, ViewerKey::PageDown},
                        Case{SDLK_KP_0, KMOD_NUM, ViewerKey::Zero}, Case{SDLK_KP_1, KMOD_NUM, ViewerKey::One},
                        Case{SDLK_KP_0, KMOD_NONE, ViewerKey::Other}, Case{SDLK_KP_4, KMOD_NUM, ViewerKey::Other}}) {
    SCOPED_TRACE(SDL_GetKeyName(c.sym) + std::string(c.mod ? " num lock" : ""));
    seen.clear();
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.windowID = id;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = c.sym;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(c.sym);
    ev.key.keysym.mod = c.mod;
    EXPECT_TRUE(host.route_event(ev));
    host.draw({Theme::Dark, 15, 1});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.expected);
    ev.type = SDL_KEYUP;
    ev.key.state = SDL_RELEASED;
    EXPECT_TRUE(host.route_event(ev));
    host.draw({Theme::Dark, 15, 1});
  }
  host.close_all();
}

}  // namespace
}  // namespace quillmoor
