// The desktop's choosers opened from the application (a stand-in zenity on
// PATH that stays open until the test releases it): the frames go on while
// each is open, and each of the six places that asks gets its answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <functional>

#include "app/app_state/app_state.h"
#include "archive/zip_writer.h"
#include "headless_app.h"
#include "pane_view/pane_actions.h"
#include "temp_dir.h"
#include "test_keys.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace qmtest::keys;

struct StandInPicture : ViewerContent {
  ViewerKind kind() const override { return ViewerKind::Image; }
  fs::path current_file() const override { return "/pictures/a.png"; }
};

class AppSystemDialogs : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right", "bin"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "left/doc.txt", "some text\n");
    qmtest::write_file(root() / "left/other.txt", "other\n");
    ZipWriter writer(UniqueFd(::open((root() / "left/pack.zip").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), 0);
    ASSERT_TRUE(writer.begin_file("inside.txt"));
    // A named string, because the span below only points at its characters and they have to live
    // until write returns.
    const std::string body = "packed";
    ASSERT_TRUE(writer.write(std::as_bytes(std::span(body.data(), body.size()))));
    ASSERT_TRUE(writer.end_file());
    ASSERT_TRUE(writer.finish());
    // It notes its title, says it is open, waits for the release (a chooser
    // the user keeps open), then prints the answer. It gives up after a
    // while so that a program that waits on it ends.
    const std::string d = state().string();
    fs::create_directories(state());
    // The wait is 500 rounds of 0.02 s, so at least ten seconds before it gives up. "open" and
    // "release" are both removed before the answer is printed, which leaves the next chooser a
    // clean start. Without an "answer" file the script exits with 1 and prints nothing.
    qmtest::write_file(root() / "bin/zenity",
                       "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --title=*) echo \"${a#--title=}\" >> '" + d +
                           "/asked';; esac; done\ntouch '" + d + "/open'\nn=0\nwhile [ ! -e '" + d +
                           "/release' ] && [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done\nrm -f '" + d +
                           "/open' '" + d + "/release'\n[ -e '" + d + "/answer' ] || exit 1\ncat '" + d + "/answer'\n");
    fs::permissions(root() / "bin/zenity", fs::perms::owner_all);
    test_programs_first();
    start_app();
  }

  fs::path state() const { return home_.root() / "zenity"; }
  // Runs logic first, then draws with the presses, then empties the input so that a press is seen
  // by one update only. A chooser that has ended is noticed in logic, which is why the viewer case
  // can poll with logic alone.
  void frame(std::vector<PressedKey> presses = {}) {
    app_->logic(*gui_);
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] { app_->update(*gui_); });
    gui_->input = FrameInput{};
  }
};

// One place that opens a chooser. ask runs inside the test's loop, not when the case is pushed;
// title must equal the line the script notes; answer is the path it prints; answered tells whether
// that path has arrived where it was wanted.
struct DialogCase {
  const char* asker;
  std::string title;
  std::function<void()> ask;
  fs::path answer;
  std::function<bool()> answered;  // polled with logic frames
  bool frames = true;  // viewer windows have no native window here: logic only
};

TEST_F(AppSystemDialogs, TheFramesGoOnWhileEachChooserIsOpenAndEachAskerGetsItsAnswer) {
  std::vector<DialogCase> cases;
  cases.push_back({"the editor's Save as", "Save as",
                   [this]() {
                     cursor_on("doc.txt");
                     frame({{Key::F4, none}});
                     // An ASSERT in a lambda leaves only the lambda. The loop goes on and then
                     // stops at its own wait for the chooser to open.
                     ASSERT_TRUE(app_->editor);
                     frame({{Key::S, ctrl_shift}});
                   },
                   root() / "right/saved.txt",
                   [this]() {
                     // Both the document's path and the bytes on disk are checked, so a path that
                     // changed without a write does not pass.
                     return app_->editor && app_->editor->doc.path == root() / "right/saved.txt" &&
                            qmtest::read_file(root() / "right/saved.txt") == "some text\n";
                   }});
  cases.push_back({"Browse in Convert", "Destination folder",
                   [this]() {
                     app_->editor.reset();
                     app_->open_convert_dialog({root() / "left/doc.txt"});
                     ASSERT_TRUE(app_->convert_dialog);
                     app_->ask_convert_folder();
                   },
                   root() / "right/converted",
                   [this]() {
                     return app_->convert_dialog &&
                            app_->convert_dialog->settings.folder_text == (root() / "right/converted").string();
                   }});
  // Declared outside the lambdas and captured by reference: ask stores the window's id here and
  // answered reads it in later rounds.
  uint64_t viewport = 0;
  cases.push_back({"Browse in the image viewer's Convert", "Destination folder",
                   [&]() {
                     app_->convert_dialog.reset();
                     const size_t i = app_->viewers->list().open(ViewerKind::Image, [] { return std::make_unique<StandInPicture>(); });
                     // This reference is used only while the list stays unchanged. Later rounds
                     // find the window again by its viewport id.
                     ViewerWindow& w = app_->viewers->list().windows()[i];
                     w.convert_dialog = convert_dialog_state({"/pictures/a.png"}, {}, std::nullopt);
                     viewport = w.viewport_id;
                     app_->ask_viewer_convert_folder(viewport);
                   },
                   root() / "right/from-viewer",
                   [&]() {
                     for (const ViewerWindow& w : app_->viewers->list().windows())
                       if (w.viewport_id == viewport && w.convert_dialog)
                         return w.convert_dialog->settings.folder_text == (root() / "right/from-viewer").string();
                     return false;
                   },
                   false});
  cases.push_back({"Compress to ZIP", "Create a ZIP archive",
                   [this]() {
                     // Closes the viewer of the case before, so that the cursor and the request
                     // below act on the main window's pane.
                     app_->viewers->close_all();
                     cursor_on("doc.txt");
                     app_->carry_out_pane_request(CompressSelectionToZip{});
                   },
                   root() / "right/made.zip",
                   [this]() { return fs::is_regular_file(root() / "right/made.zip"); }});
  cases.push_back({"Browse in video compression", "Output folder",
                   [this]() {
                     VideoCompressJob job;
                     job.id = 41;
                     job.source = root() / "left/clip.mp4";
                     // The job is built by hand with its analysis already failed, so no video is
                     // needed: clip.mp4 is not created, and choosing a folder must work all the
                     // same.
                     job.analysis_error = "not a video";
                     app_->videos.video_jobs.push_back(std::move(job));
                     VideoJobRequests r;
                     // The request names its job by id, here 41, while the job's place in the list
                     // is 0.
                     r.browse = {41};
                     app_->apply_video_requests_now(r);
                   },
                   root() / "right/videos",
                   [this]() {
                     return !app_->videos.video_jobs.empty() &&
                            app_->videos.video_jobs[0].settings.output_dir == root() / "right/videos";
                   }});
  cases.push_back({"an archive's Extract to", "Extract to",
                   [this]() {
                     app_->videos.video_jobs.clear();
                     app_->carry_out_pane_request(
                         ExtractToPicker{root() / "left/pack.zip", root() / "left", "Extract to"});
                   },
                   root() / "right/unpacked",
                   [this]() {
                     return qmtest::read_file(root() / "right/unpacked/inside.txt") == "packed";
                   }});
  // The archive is really unpacked here, so its destination is made beforehand. The other folder
  // answers are never created, because those cases look only at the stored setting.
  fs::create_directories(root() / "right/unpacked");

  for (DialogCase& c : cases) {
    SCOPED_TRACE(c.asker);
    // The script appends to this file, so a title left by the case before would spoil the
    // comparison below. In the first case there is no file yet, and fs::remove then does nothing.
    fs::remove(state() / "asked");
    // The line ends with a newline as a program's output does, while the answered checks compare
    // the bare path.
    qmtest::write_file(state() / "answer", c.answer.string() + "\n");
    c.ask();
    // The frames are counted only after the script has said it is open; before that they would
    // prove nothing about a chooser on screen.
    ASSERT_TRUE(qmtest::eventually([&] { return fs::exists(state() / "open"); })) << "no chooser opened";
    const uint64_t drawn = app_->frames_drawn;
    for (int i = 0; i < 3; ++i) {
      if (c.frames)
        frame();
      else
        app_->logic(*gui_);
    }
    // The script removes "open" only after the release or its own time limit, so finding it here
    // shows that the three rounds did not wait for it.
    EXPECT_TRUE(fs::exists(state() / "open")) << "the frames waited for the chooser to end";
    if (c.frames) {
      EXPECT_EQ(app_->frames_drawn, drawn + 3);
    }
    // The whole file is compared, so a second chooser for the same request would fail here too.
    EXPECT_EQ(qmtest::read_file(state() / "asked"), c.title + "\n");
    qmtest::write_file(state() / "release", "");
    // An EXPECT, unlike the wait above, so the remaining cases still run when one answer does not
    // arrive.
    EXPECT_TRUE(qmtest::eventually([&] {
      if (c.frames)
        frame();
      else
        app_->logic(*gui_);
      return c.answered();
    })) << "the answer never reached the asker";
  }
}

TEST_F(AppSystemDialogs, AnAnswerForADocumentNoLongerShownIsDropped) {
  cursor_on("doc.txt");
  frame({{Key::F4, none}});
  ASSERT_TRUE(app_->editor);
  qmtest::write_file(state() / "answer", (root() / "right/late.txt").string() + "\n");
  frame({{Key::S, ctrl_shift}});
  ASSERT_TRUE(qmtest::eventually([&] { return fs::exists(state() / "open"); }));
  frame({{Key::S, ctrl_shift}});  // asked again while open: the one chooser stays
  // The asking document goes away and other.txt takes its place while the chooser is still open.
  // An answer applied to whatever the editor holds at that moment would save other.txt as
  // late.txt.
  app_->editor.reset();
  frame();
  cursor_on("other.txt");
  frame({{Key::F4, none}});
  ASSERT_TRUE(app_->editor);
  qmtest::write_file(state() / "release", "");
  ASSERT_TRUE(qmtest::eventually([&] {
    frame();
    return !app_->system_dialogs.any_open();
  }));
  // One more frame after the chooser has closed, to give a late answer the chance to do harm
  // before the checks.
  frame();
  EXPECT_FALSE(fs::exists(root() / "right/late.txt")) << "another document was saved under the answer";
  EXPECT_EQ(app_->editor->doc.path, root() / "left/other.txt");
  EXPECT_EQ(qmtest::read_file(state() / "asked"), "Save as\n") << "one chooser for the two requests";
}

}  // namespace
}  // namespace quillmoor
