/*
 * Exercises the list of open viewer windows and the mapping from key presses to viewer commands.
 * The window tests open viewers through a factory callback, pass actions to handle, and read the
 * outcome from the returned effect, the vector of indices to close, and the states the viewer was
 * told. A counter raised in each viewer's destructor shows when viewers end. The key tests do not
 * use the window list and feed arrays of presses straight to the reading functions.
 */
#include <gtest/gtest.h>

#include <memory>

#include "viewers/viewer_keys.h"
#include "viewers/viewer_windows.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// A viewer that notes when it ends and what window states it was told.
struct NotedContent : ViewerContent {
  NotedContent(ViewerKind k, fs::path p, int* ended) : k(k), p(std::move(p)), ended(ended) {}
  ~NotedContent() override { ++*ended; }
  ViewerKind kind() const override { return k; }
  fs::path current_file() const override { return p; }
  // Overwrites the earlier values, so the two fields show the latest report and stay false until
  // the first one.
  void window_states_changed(bool fs_on, bool top) override {
    fullscreen = fs_on;
    always_on_top = top;
  }
  ViewerKind k;
  fs::path p;
  int* ended;
  bool fullscreen = false, always_on_top = false;
};

// Builds each viewer with a pointer to this rig's counter. open hands back the index of the window
// that now shows the file.
struct WindowsRig {
  ViewerWindows list;
  int ended = 0;
  size_t open(ViewerKind kind, const char* path) {
    // The lambda captures this call's parameters by reference, so the list has to run it before
    // open returns.
    return list.open(kind, [&] { return std::make_unique<NotedContent>(kind, path, &ended); });
  }
  // The cast is unchecked: i must be a valid index, and the content must derive from NotedContent,
  // as it does for windows made by open above.
  NotedContent& content(size_t i) { return static_cast<NotedContent&>(*list.windows()[i].content); }
};

TEST(ViewerWindowsOpen, SameKindReusesTheWindowAndKeepsItsStates) {
  WindowsRig rig;
  rig.open(ViewerKind::Image, "/p/a.jpg");
  std::vector<size_t> close;
  rig.list.handle(0, viewer_action::ToggleFullscreen{}, close);
  rig.list.handle(0, viewer_action::ToggleAlwaysOnTop{}, close);
  const uint64_t id = rig.list.windows()[0].viewport_id;
  EXPECT_EQ(rig.open(ViewerKind::Image, "/p/b.png"), 0u);
  ASSERT_EQ(rig.list.windows().size(), 1u);
  // The replaced viewer has been destroyed, while the window around it stayed.
  EXPECT_EQ(rig.ended, 1);
  const ViewerWindow& w = rig.list.windows()[0];
  EXPECT_EQ(w.viewport_id, id);
  EXPECT_TRUE(w.focus_requested);
  EXPECT_TRUE(w.fullscreen);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(rig.content(0).fullscreen);  // the new viewer is told the states
  EXPECT_EQ(viewer_window_title(w), "b.png \u2014 Quillmoor");
}

TEST(ViewerWindowsOpen, NumbersAreNeverReused) {
  WindowsRig rig;
  rig.open(ViewerKind::Image, "/p/a.jpg");
  rig.open(ViewerKind::Pdf, "/p/a.pdf");
  rig.open(ViewerKind::Video, "/p/a.mp4");
  EXPECT_EQ(rig.list.counter(), 3u);
  const uint64_t video_id = rig.list.windows()[2].viewport_id;
  // Closing index 1 removes the Pdf window and shifts the video window from index 2 to 1 with its
  // id unchanged. The next Pdf window goes to the end and takes number 4, not the freed 2.
  rig.list.close({1});
  rig.open(ViewerKind::Pdf, "/p/b.pdf");
  EXPECT_EQ(rig.list.counter(), 4u);
  ASSERT_EQ(rig.list.windows().size(), 3u);
  EXPECT_EQ(rig.list.windows()[2].viewport_id, viewer_viewport_id(4));
  EXPECT_EQ(rig.list.windows()[1].viewport_id, video_id);
  EXPECT_NE(viewer_viewport_id(1), viewer_viewport_id(2));
  EXPECT_NE(viewer_viewport_id(0), 0u);
}

TEST(ViewerWindowsClose, RepeatsCloseOnceAndOtherIndicesStayRight) {
  WindowsRig rig;
  rig.open(ViewerKind::Image, "/p/a.jpg");
  rig.open(ViewerKind::Pdf, "/p/a.pdf");
  rig.open(ViewerKind::Video, "/p/a.mp4");
  // The indices refer to the list as it was before the call. 2 and 0 are named twice but end one
  // viewer each, and 7 lies past the end and is ignored, so the Pdf window at index 1 remains and
  // ended is 2.
  rig.list.close({2, 0, 0, 2, 7});
  ASSERT_EQ(rig.list.windows().size(), 1u);
  EXPECT_EQ(rig.list.windows()[0].kind, ViewerKind::Pdf);
  EXPECT_EQ(rig.ended, 2);
  rig.list.close_all();
  EXPECT_EQ(rig.ended, 3);
}

// At exit the list is emptied first, then the windows close in the order
// they were opened (a video player stores its resume position as it closes).
TEST(ViewerWindowsClose, CloseAllEmptiesTheListThenClosesInOpeningOrder) {
  // Records its path when destroyed and adds a note if the list still holds windows, so one vector
  // checks both the closing order and the emptying.
  struct OrderedContent : NotedContent {
    OrderedContent(ViewerKind k, fs::path p, int* ended, std::vector<std::string>* order, const ViewerWindows* list)
        : NotedContent(k, std::move(p), ended), order(order), list(list) {}
    // This body runs before the base destructor and before p is destroyed, so the path is still
    // readable. The list it points to must also be alive at that moment.
    ~OrderedContent() override { order->push_back(p.string() + (list->windows().empty() ? "" : " (list not empty)")); }
    std::vector<std::string>* order;
    const ViewerWindows* list;
  };
  WindowsRig rig;
  std::vector<std::string> order;
  // The kinds differ because a second file of the same kind would reuse the first window.
  for (auto [kind, path] : {std::pair{ViewerKind::Image, "/p/a.jpg"}, std::pair{ViewerKind::Pdf, "/p/b.pdf"},
                            std::pair{ViewerKind::Video, "/p/c.mp4"}})
    rig.list.open(kind, [&, kind, path] {
      return std::make_unique<OrderedContent>(kind, path, &rig.ended, &order, &rig.list);
    });
  // Has to run inside the test body: order is declared after rig and so is destroyed before it,
  // and viewers still open by then would write to a dead vector.
  rig.list.close_all();
  EXPECT_EQ(order, (std::vector<std::string>{"/p/a.jpg", "/p/b.pdf", "/p/c.mp4"}));
  EXPECT_TRUE(rig.list.windows().empty());
}

TEST(ViewerWindowsActions, CloseInFullScreenOnlyLeavesFullScreen) {
  WindowsRig rig;
  rig.open(ViewerKind::Image, "/p/a.jpg");
  std::vector<size_t> close;
  auto e = rig.list.handle(0, viewer_action::ToggleFullscreen{}, close);
  EXPECT_EQ(e.kind, ViewerWindows::Effect::Kind::SetFullscreen);
  EXPECT_TRUE(e.on);
  // The window is in full screen, so Close yields an effect that turns it off and adds no index to
  // close. With full screen off, the same action then adds index 0.
  e = rig.list.handle(0, viewer_action::Close{}, close);
  EXPECT_EQ(e.kind, ViewerWindows::Effect::Kind::SetFullscreen);
  EXPECT_FALSE(e.on);
  EXPECT_TRUE(close.empty());
  rig.list.handle(0, viewer_action::Close{}, close);
  EXPECT_EQ(close, std::vector<size_t>{0});
}

TEST(ViewerWindowsActions, AlwaysOnTopTwiceReturnsToNormalAndOutsideIndexIsDropped) {
  WindowsRig rig;
  rig.open(ViewerKind::Video, "/p/a.mp4");
  std::vector<size_t> close;
  rig.list.handle(0, viewer_action::ToggleAlwaysOnTop{}, close);
  EXPECT_TRUE(rig.content(0).always_on_top);
  rig.list.handle(0, viewer_action::ToggleAlwaysOnTop{}, close);
  EXPECT_FALSE(rig.list.windows()[0].always_on_top);
  // The window and the viewer hold separate copies of this state, so both are checked.
  EXPECT_FALSE(rig.content(0).always_on_top);
  // Only index 0 exists. An action for index 3 must leave close empty, or the caller would be told
  // to close a window that is not there.
  auto e = rig.list.handle(3, viewer_action::Close{}, close);
  EXPECT_EQ(e.kind, ViewerWindows::Effect::Kind::None);
  EXPECT_TRUE(close.empty());
  // The effect carries the path back, so the caller of handle knows which file to open.
  e = rig.list.handle(0, viewer_action::OpenWithDefault{"/p/a.mp4"}, close);
  EXPECT_EQ(e.kind, ViewerWindows::Effect::Kind::OpenWithDefault);
  EXPECT_EQ(e.path, fs::path("/p/a.mp4"));
}

TEST(ViewerWindowsTitle, EmptyViewerHasOnlyTheProductName) {
  // A default-made window has no file name to show, so the part before the dash is empty but the
  // separator stays.
  ViewerWindow w;
  EXPECT_EQ(viewer_window_title(w), " \u2014 Quillmoor");
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

TEST(ViewerKeysMap, ModifiersDecideWhatCounts) {
  // The values after the key are ctrl, alt, shift and then repeat, which is false when left out.
  const ViewerKeyPress ctrl_right{ViewerKey::Right, true, false, false};
  const ViewerKeyPress alt_right{ViewerKey::Right, false, true, false};
  const ViewerKeyPress ctrl_escape{ViewerKey::Escape, true, false, false};
  const ViewerKeyPress shift_r{ViewerKey::R, false, false, true};
  const ViewerKeyPress plain_r{ViewerKey::R, false, false, false};
  ViewerKeyPress presses[] = {ctrl_right, alt_right, ctrl_escape, shift_r};
  // All four presses are read in one call. next staying false therefore shows that neither
  // Ctrl+Right nor Alt+Right counts, while Ctrl does not stop Escape from closing. Shift makes R
  // raise rotate_left instead of rotate_right.
  ImageViewerKeys k = read_image_viewer_keys(presses);
  EXPECT_FALSE(k.next);
  EXPECT_TRUE(k.close);
  EXPECT_TRUE(k.rotate_left);
  EXPECT_FALSE(k.rotate_right);
  ViewerKeyPress r[] = {plain_r};
  EXPECT_TRUE(read_image_viewer_keys(r).rotate_right);
  // Two presses in one batch still answer true; they do not cancel out as two toggles would.
  ViewerKeyPress f11_twice[] = {{ViewerKey::F11}, {ViewerKey::F11}};
  EXPECT_TRUE(fullscreen_key_pressed(f11_twice));
}

// F11 counts whatever modifiers are held; its auto-repeats do not count.
TEST(ViewerKeysMap, FullScreenKeyTakesAnyModifiersButNoRepeat) {
  const std::pair<ViewerKeyPress, bool> table[] = {
      {{ViewerKey::F11}, true},
      {{ViewerKey::F11, true, false, false}, true},
      {{ViewerKey::F11, false, true, false}, true},
      {{ViewerKey::F11, false, false, true}, true},
      {{ViewerKey::F11, true, true, true}, true},
      {{ViewerKey::F11, false, false, false, true}, false},
      {{ViewerKey::F3}, false},
  };
  // Each press is read alone, because in a shared array one that counts would hide another that
  // does not.
  for (const auto& [press, counts] : table) {
    ViewerKeyPress one[] = {press};
    EXPECT_EQ(fullscreen_key_pressed(one), counts)
        << "ctrl " << press.ctrl << " alt " << press.alt << " shift " << press.shift << " repeat " << press.repeat;
  }
}

// Every key of the map counts on each auto-repeat as on its first press: a
// held Right steps on through the pictures, a held + zooms on.
TEST(ViewerKeysMap, AnAutoRepeatCountsAsAPressOfEveryKey) {
  using Flag = bool ImageViewerKeys::*;
  // Each row names its flag by pointer to member, so one loop can check different fields. R has
  // two rows because Shift changes the flag it raises. F11 has no row here, as
  // fullscreen_key_pressed reads it and ignores its repeats.
  const std::pair<ViewerKeyPress, Flag> table[] = {
      {{ViewerKey::Right}, &ImageViewerKeys::next},          {{ViewerKey::PageDown}, &ImageViewerKeys::next},
      {{ViewerKey::Space}, &ImageViewerKeys::next},          {{ViewerKey::Left}, &ImageViewerKeys::previous},
      {{ViewerKey::PageUp}, &ImageViewerKeys::previous},     {{ViewerKey::Backspace}, &ImageViewerKeys::previous},
      {{ViewerKey::Home}, &ImageViewerKeys::first},          {{ViewerKey::End}, &ImageViewerKeys::last},
      {{ViewerKey::Plus}, &ImageViewerKeys::zoom_in},        {{ViewerKey::Equals}, &ImageViewerKeys::zoom_in},
      {{ViewerKey::Minus}, &ImageViewerKeys::zoom_out},      {{ViewerKey::Zero}, &ImageViewerKeys::fit},
      {{ViewerKey::F}, &ImageViewerKeys::fit},               {{ViewerKey::One}, &ImageViewerKeys::actual_size},
      {{ViewerKey::R}, &ImageViewerKeys::rotate_right},
      {{ViewerKey::R, false, false, true}, &ImageViewerKeys::rotate_left},
      {{ViewerKey::I}, &ImageViewerKeys::toggle_info},       {{ViewerKey::P}, &ImageViewerKeys::toggle_animation},
      {{ViewerKey::Escape, true, false, false}, &ImageViewerKeys::close},
  };
  // Taken by value because the table is const and its rows leave repeat false; the copy is turned
  // into an auto-repeat before it is read.
  for (auto [press, flag] : table) {
    press.repeat = true;
    EXPECT_TRUE(read_image_viewer_keys(std::span(&press, 1)).*flag) << "key " << int(press.key);
  }
}

}  // namespace
}  // namespace quillmoor
