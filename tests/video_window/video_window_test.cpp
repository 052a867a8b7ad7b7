/*
 * Draws the compress windows, their settings grid and the bar of minimized jobs in a headless
 * ImGui context, then checks sizes in ImGui's own window list and the ids gathered in
 * VideoJobRequests. A test builds a job, sets the fields that put it in a state, draws it for a
 * few frames and only then measures or clicks. The repeated frames matter because ImGui lays out
 * scrolling and content size from the frame before. Clicks are aimed at positions read from a
 * drawn frame, so the windows must not move in between.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/video_window/video_compress_bar.h"
#include "app/video_window/video_compress_window.h"
#include "app_language.h"
#include "kit_headless.h"
#include "submitted_items.h"

namespace quillmoor {
namespace {

// A job with neither media, error nor outcome, which is the analysing state; tests add fields to
// reach the others. The output starts equal to the source, so a name recomputed while drawing
// shows up as a change.
VideoCompressJob window_job(uint64_t id) {
  VideoCompressJob job;
  job.id = id;
  job.source = "/v/clip.mp4";
  job.output = "/v/clip.mp4";
  return job;
}

MediaInfo window_media() {
  MediaInfo m;
  m.path = "/v/clip.mp4";
  m.width = 1920;
  m.height = 1080;
  m.duration = 60;
  m.bit_rate = 4'000'000;
  // The second stream has no language and six channels, so the window also has to draw a track
  // with a missing tag.
  m.audio_streams = {{"aac", "eng", 2}, {"dts", "", 6}};
  m.audio_codec = "aac";
  return m;
}

// Matches the end of the name, since the part before ## is the visible title and may vary. The
// full suffix keeps id 1 from matching id 11. ImGui keeps windows that are no longer drawn, so a
// result proves the window was created, not that it is in the current frame.
ImGuiWindow* job_window(uint64_t id) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).ends_with("##video_compress_" + std::to_string(id))) return w;
  return nullptr;
}

TEST(VideoCompressWindow, EveryStateDrawsAtItsSize) {
  qmtest::KitContext kit;
  qmtest::ScopedAppLanguage english(1);
  const ThemePalette p = current_palette();
  std::vector<VideoCompressJob> jobs;
  jobs.push_back(window_job(1));                        // analysing
  jobs.push_back(window_job(2));
  jobs.back().analysis_error = "/v/clip.mp4";           // analysis failed
  jobs.push_back(window_job(3));
  jobs.back().media = window_media();                   // ready
  jobs.push_back(window_job(4));
  jobs.back().media = window_media();
  jobs.back().waiting = true;                           // waiting
  jobs.push_back(window_job(5));
  jobs.back().media = window_media();
  jobs.back().outcome = std::pair{false, std::string("Canceled.")};
  jobs.back().log = {"line one", "line two"};           // ended
  VideoJobRequests requests;
  for (int frame = 0; frame < 3; ++frame)
    kit.frame([&] {
      for (auto& job : jobs) video_compress_window(job, p, requests);
    });
  for (uint64_t id = 1; id <= 5; ++id) {
    ImGuiWindow* w = job_window(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_FLOAT_EQ(w->Size.x, 620.0f);
    EXPECT_FLOAT_EQ(w->Size.y, 620.0f);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoTitleBar);
  }
  // Drawing alone must ask for nothing: no button was clicked in these three frames.
  EXPECT_TRUE(requests.start.empty() && requests.remove.empty() && requests.cancel.empty());
  // The ready job's output line is recomputed from its settings.
  EXPECT_EQ(jobs[2].output, fs::path("/v/clip_h264_1080p.mp4"));
}

// At 200 % in the smallest main window the window (whose least size alone
// was larger than that) stays inside it: title row, close button and
// Compress in reach.
TEST(VideoCompressWindow, FitsTheSmallestWindowAtTheLargestZoom) {
  // At zoom 2 the 620-unit side would take 1240 pixels, more than either side of the 760 x 480
  // display set below, so the size has to give way.
  qmtest::KitContext kit(Theme::Dark, 15, 2.0f);
  ImGui::GetIO().DisplaySize = ImVec2(760, 480);
  const ThemePalette p = current_palette();
  VideoCompressJob job = window_job(9);
  job.media = window_media();
  VideoJobRequests requests;
  for (int frame = 0; frame < 3; ++frame) kit.frame([&] { video_compress_window(job, p, requests); });
  ImGuiWindow* w = job_window(9);
  ASSERT_NE(w, nullptr);
  EXPECT_GE(w->Pos.x, 0);
  EXPECT_GE(w->Pos.y, 0);
  EXPECT_LE(w->Pos.x + w->Size.x, 760);
  EXPECT_LE(w->Pos.y + w->Size.y, 480);
}

// At the smallest and the default main window, at 100 % and 200 %: the
// window itself never scrolls (its title row stays), Compress and Close are
// drawn whole inside it, in every state with buttons; the settings scroll.
struct FooterCase {
  float zoom;
  ImVec2 display;
};
class VideoCompressFooter : public ::testing::TestWithParam<FooterCase> {};

TEST_P(VideoCompressFooter, ButtonsStayInViewAndTheTitleRowStays) {
  qmtest::KitContext kit(Theme::Dark, 15, GetParam().zoom);
  qmtest::ScopedAppLanguage english(1);
  ImGui::GetIO().DisplaySize = GetParam().display;
  const ThemePalette p = current_palette();
  std::vector<VideoCompressJob> jobs;
  jobs.push_back(window_job(21));
  jobs.back().media = window_media();  // ready
  jobs.push_back(window_job(22));
  jobs.back().media = window_media();
  jobs.back().outcome = std::pair{false, std::string("Canceled.")};
  jobs.back().log = {"line one", "line two"};  // ended
  jobs.push_back(window_job(23));
  jobs.back().analysis_error = "no video stream";
  // In the order of jobs, and within a job in the order the controls are reported. An ended job
  // still offers Compress; one whose analysis failed offers only Close.
  const std::vector<std::vector<std::string>> buttons = {{"Compress", "Close"}, {"Compress", "Close"}, {"Close"}};
  for (size_t i = 0; i < jobs.size(); ++i) {
    ShownControls shown;
    VideoJobRequests requests;
    for (int frame = 0; frame < 4; ++frame) {
      // Emptied before each draw so that it holds the last frame's controls alone; otherwise four
      // frames would leave eight entries where two are expected.
      shown.clear();
      kit.frame([&] { video_compress_window(jobs[i], p, requests, &shown); });
    }
    ImGuiWindow* w = job_window(jobs[i].id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ScrollMax.y, 0) << jobs[i].id << ": the window scrolls its title row out";
    // Stops the test on a mismatch, because the loop below indexes buttons[i] by the position in
    // shown.
    ASSERT_EQ(shown.size(), buttons[i].size()) << jobs[i].id;
    for (size_t b = 0; b < shown.size(); ++b) {
      EXPECT_EQ(shown[b].name, buttons[i][b]);
      EXPECT_GE(shown[b].min.y, w->Pos.y) << shown[b].name;
      EXPECT_LE(shown[b].max.y, w->Pos.y + w->Size.y) << jobs[i].id << " " << shown[b].name;
      EXPECT_LE(shown[b].max.x, w->Pos.x + w->Size.x) << jobs[i].id << " " << shown[b].name;
    }
    // The button answers a click where it was drawn.
    const ShownControl& last = shown.back();
    // The last control is Close in all three states. This draw leaves out &shown, so the list does
    // not grow and the reference last stays valid through the click.
    kit.click(qmtest::centre(last.min, last.max), [&] {
      video_compress_window(jobs[i], p, requests);
      return false;
    });
    // The requests are new for each job, so exactly one id means that the click landed once and on
    // this job.
    EXPECT_EQ(requests.remove, std::vector<uint64_t>{jobs[i].id});
  }
}

// The cases are named by index, because a test name may hold only letters, digits and underscores,
// and a zoom or a size would not fit that.
INSTANTIATE_TEST_SUITE_P(Sizes, VideoCompressFooter,
                         ::testing::Values(FooterCase{1.0f, {1440, 880}}, FooterCase{2.0f, {1440, 880}},
                                           FooterCase{1.0f, {760, 480}}, FooterCase{2.0f, {760, 480}}),
                         [](const auto& info) { return std::to_string(info.index); });

// Nothing runs past the window's right edge at any zoom: the media line and
// the row of audio chips wrap, and the header's buttons keep their size
// (20 units, not 20 zoomed twice) at the right end.
TEST(VideoCompressWindow, NothingRunsPastTheRightEdgeAtAnyZoom) {
  for (const float zoom : {1.0f, 2.0f}) {
    qmtest::KitContext kit(Theme::Dark, 15, zoom);
    ImGui::GetIO().DisplaySize = ImVec2(1200, 900);
    const ThemePalette p = current_palette();
    VideoCompressJob job = window_job(11);
    job.media = window_media();
    job.media->bit_rate = 123'456'789;
    job.media->duration = 3725;
    // Twelve equal chips are far more than one row holds, which forces the wrapping this test is
    // about.
    job.media->audio_streams.assign(12, AudioStreamInfo{"eac3", "eng", 6});
    VideoJobRequests requests;
    for (int frame = 0; frame < 3; ++frame) kit.frame([&] { video_compress_window(job, p, requests); });
    ImGuiWindow* w = job_window(11);
    ASSERT_NE(w, nullptr);
    // The window and every window of it, the scrolling body included.
    int measured = 0;
    for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows) {
      // RootWindow is w for w itself and for its child windows. Active leaves out those not drawn
      // in the last frame, whose sizes are stale.
      if (c->RootWindow != w || !c->Active) continue;
      ++measured;
      // The extra pixel allows for rounding of the content size.
      EXPECT_LE(c->ContentSize.x, c->ContentRegionRect.GetWidth() + 1) << zoom << " " << c->Name;
    }
    EXPECT_GE(measured, 2) << "the scrolling body was not measured";
  }
}

// The log section's scroll area is at most 120 high: two lines take two
// lines' height, 300 lines the 120.
TEST(VideoCompressWindow, TheLogAreaIsAtMost120High) {
  qmtest::KitContext kit;
  qmtest::ScopedAppLanguage english(1);
  const ThemePalette p = current_palette();
  for (const size_t lines : {size_t{2}, size_t{300}}) {
    // Gives ids 22 and 320. Both passes share one context, so a separate id keeps the second from
    // inheriting the first one's window state.
    VideoCompressJob job = window_job(20 + lines);
    job.media = window_media();
    job.outcome = std::pair{false, std::string("Canceled.")};
    job.log.assign(lines, "frame=  10 fps=0.0 q=-1.0 size=0kB");
    VideoJobRequests requests;
    // One frame first, so that the windows exist and their stored open state can be set.
    kit.frame([&] { video_compress_window(job, p, requests); });
    ImGuiWindow* w = job_window(job.id);
    ASSERT_NE(w, nullptr);
    // The section opened, in whichever window of the job's it is drawn.
    for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
      if (c->RootWindow == w) c->DC.StateStorage->SetInt(c->GetID("ffmpeg log"), 1);
    // The first frame draws the section open and creates its scroll area, the second lays it out
    // with known content.
    for (int frame = 0; frame < 2; ++frame) kit.frame([&] { video_compress_window(job, p, requests); });
    ImGuiWindow* log = nullptr;
    for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
      if (c->RootWindow == w && std::string_view(c->Name).find("ffmpeg_log") != std::string_view::npos) log = c;
    ASSERT_NE(log, nullptr) << lines;
    if (lines == 2)
      EXPECT_LT(log->Size.y, 60.0f);
    else
      EXPECT_FLOAT_EQ(log->Size.y, 120.0f);
  }
}

TEST(VideoCompressWindow, HeaderButtonsMinimizeAndRemove) {
  qmtest::KitContext kit;
  const ThemePalette p = current_palette();
  VideoCompressJob job = window_job(7);
  job.media = window_media();
  VideoJobRequests requests;
  auto draw = [&] {
    // Pinned on every draw, so the positions measured after the first frame still hold when the
    // clicks come.
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    if (!job.minimized) video_compress_window(job, p, requests);
    return false;
  };
  kit.frame([&] { draw(); });
  ImGuiWindow* w = job_window(7);
  ASSERT_NE(w, nullptr);
  // ContentRegionRect is in screen coordinates, so this comes out as the content's right edge on
  // screen.
  const float right = w->Pos.x + w->ContentRegionRect.Max.x - w->Pos.x;
  const float y = w->DC.CursorStartPos.y + 8;
  kit.click(ImVec2(right - 12, y), draw);  // the close control
  // Closing only files a request. Nothing applies it here, so the window is still drawn for the
  // minimize click, which sets the job's own flag instead.
  EXPECT_EQ(requests.remove, std::vector<uint64_t>{7});
  kit.click(ImVec2(right - 38, y), draw);  // minimize
  EXPECT_TRUE(job.minimized);
}

// A number typed into a field of the settings grid (Ctrl+click turns a
// slider or the width field into a text field) stays when Escape is pressed:
// the window gives Escape no meaning, so the field keeps the keyboard.
struct TypedNumber {
  const char* label;
  // The bit rate sits in the nested audio settings, which a pointer to a direct member cannot
  // reach.
  uint32_t VideoCompressSettings::*value;  // nullptr: the AAC bit rate
  uint32_t typed;
};
class VideoCompressEscape : public testing::TestWithParam<TypedNumber> {};

TEST_P(VideoCompressEscape, KeepsATypedNumber) {
  const TypedNumber& c = GetParam();
  qmtest::KitContext kit;
  // Only an index into KeysDown; the KeyMap entry below ties it to Escape.
  constexpr int kEscape = 15;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = kEscape;
  const ThemePalette p = current_palette();
  VideoCompressSettings s;
  // The starting numbers 1280, 60 and 192 differ from the typed 1000, 35 and 96, so a field that
  // ignored the typing cannot pass.
  s.resolution = ResolutionPreset::Custom;
  s.custom_width = 1280;
  s.quality = 60;
  s.audio = {AudioModeKind::Aac, 192};
  const MediaInfo media = window_media();
  VideoJobRequests requests;
  ImGuiID field = 0;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(600, 600));
    ImGui::Begin("grid");
    // Rebuilds the field's ID as ImGui does: the table's name hashed in this window, then the
    // label hashed with the table's ID as seed. It must run between Begin and End, and the 3 must
    // match the id passed to the body.
    const ImGuiID table = ImGui::GetID("video_compress_settings3");
    field = ImHashStr(c.label, 0, table);
    video_compress_settings_body(s, media, 3, p, requests);
    ImGui::End();
    return false;
  };
  kit.frame([&] { draw(); });
  const qmtest::SubmittedItem* item = nullptr;
  for (const auto& i : qmtest::submitted_items())
    if (i.id == field) item = &i;
  ASSERT_NE(item, nullptr) << c.label;
  const ImVec2 at = item->rect.GetCenter();
  io.KeyCtrl = true;
  kit.click(at, draw);
  io.KeyCtrl = false;
  // WantTextInput is updated at the start of a frame from what the previous one asked for, so it
  // needs one more frame after the click.
  kit.frame([&] { draw(); });
  ASSERT_TRUE(io.WantTextInput) << c.label << " did not turn into a text field";
  // A slider turned into a text field starts with its text selected, so 1000 replaces 1280 instead
  // of being added to it.
  io.AddInputCharactersUTF8(std::to_string(c.typed).c_str());
  kit.frame([&] { draw(); });
  auto value = [&] { return c.value ? s.*c.value : s.audio.kbps; };
  // The number must already be in the settings before Escape, or the last check would prove
  // nothing.
  ASSERT_EQ(value(), c.typed);
  // Down for one frame and then up, a single key press. ImGui's text field puts back its starting
  // text on Escape, which is the result ruled out below.
  io.KeysDown[kEscape] = true;
  kit.frame([&] { draw(); });
  io.KeysDown[kEscape] = false;
  kit.frame([&] { draw(); });
  EXPECT_EQ(value(), c.typed) << "Escape put back the number " << c.label << " had";
}

INSTANTIATE_TEST_SUITE_P(Fields, VideoCompressEscape,
                         testing::Values(TypedNumber{"##video_compress_width3", &VideoCompressSettings::custom_width, 1000},
                                         TypedNumber{"##video_compress_quality3", &VideoCompressSettings::quality, 35},
                                         TypedNumber{"##video_compress_kbps3", nullptr, 96}),
                         [](const testing::TestParamInfo<TypedNumber>& info) {
                           // The prefix ##video_compress_ is 17 characters and the closing 3 is
                           // one more: the 23 characters of ##video_compress_width3 leave the 5 of
                           // width.
                           return std::string(info.param.label).substr(17, std::string(info.param.label).size() - 18);
                         });

TEST(VideoCompressBar, HeightFollowsRowsUpToTheCap) {
  EXPECT_FLOAT_EQ(video_bar_height(0), 0);
  EXPECT_FLOAT_EQ(video_bar_height(1), 78);
  EXPECT_FLOAT_EQ(video_bar_height(2), 140);
  EXPECT_FLOAT_EQ(video_bar_height(3), 198.4f);
  EXPECT_FLOAT_EQ(video_bar_height(7), 198.4f);
}

TEST(VideoCompressBar, RowsOfMinimizedJobsAndTheirRequests) {
  qmtest::KitContext kit;
  const ThemePalette p = current_palette();
  VideoQueue q;
  q.video_jobs.push_back(window_job(1));
  q.video_jobs.push_back(window_job(2));
  q.video_jobs.back().minimized = true;
  q.video_jobs.back().waiting = true;
  q.video_jobs.push_back(window_job(3));
  q.video_jobs.back().minimized = true;
  q.video_jobs.back().outcome = std::pair{true, std::string("Done in 3 s.")};
  const auto rows = minimized_video_jobs(q);
  // These are positions in video_jobs, not ids: 1 and 2 stand for jobs 2 and 3. The waiting and
  // the ended job both get a row.
  EXPECT_EQ(rows, (std::vector<size_t>{1, 2}));
  VideoJobRequests requests;
  auto draw = [&] {
    ImGui::BeginChild("##bar", ImVec2(600, video_bar_height(rows.size())));
    video_jobs_panel(rows, q, p, requests);
    ImGui::EndChild();
    return false;
  };
  kit.frame([&] { draw(); });
  // The first row's restore control sits 42 units from the right edge.
  ImGuiWindow* rows_window = nullptr;
  // ImGui puts the parent's name in front of a child window's, so only part of the name is
  // compared.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).find("##video_rows") != std::string_view::npos) rows_window = w;
  ASSERT_NE(rows_window, nullptr);
  const float right = rows_window->ContentRegionRect.Max.x;
  const float y = rows_window->DC.CursorStartPos.y + 8;
  // 32 from the edge is 10 units inside the control, which starts at 42.
  kit.click(ImVec2(right - 32, y), draw);
  EXPECT_EQ(requests.restore, std::vector<uint64_t>{2});
  // The click only recorded id 2; the job at index 1 is restored when the requests are applied.
  apply_video_requests(q, requests);
  EXPECT_FALSE(q.video_jobs[1].minimized);
}

}  // namespace
}  // namespace quillmoor
