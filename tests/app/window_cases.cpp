/*
 * Lists the program's windows in one table and opens one of them without a screen.
 * WindowScene::open writes the sample files, then takes one of two paths: a viewer case builds its
 * content alone, while the other cases build a whole AppState and let the case's callbacks change
 * it between frames. frame() follows the same split by looking at viewer_, and judged() tells
 * which ImGui windows the opened case answers for. The callbacks edit live application state, so
 * they run after a first frame and are followed by more frames that let the result settle.
 */
#include "window_cases.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stb/stb_image_write.h>

#include <thread>

#include "app/pdf_window/pdf_viewer_window.h"
#include "app/player_window/video_player_window.h"
#include "app/viewer_window/image_viewer_window.h"
#include "app/viewer_window/viewer_full_window.h"
#include "disk_usage/disk_usage_state.h"
#include "pdf_fixtures.h"
#include "pdf_viewer_support.h"
#include "platform/spawn.h"
#include "tab_entries.h"
#include "wait.h"

namespace quillmoor::window_cases {

using namespace std::chrono_literals;

// Accented letters and a dash take more than one byte in UTF-8, so this name tries both width and
// encoding. Cases look it up again by this constant, so it must be the name make_files writes.
const char* const kLongName = "café crème brûlée — the long draft of the quarterly report for the board.txt";

// The files every case finds in the left pane.
void make_files(const fs::path& root) {
  // The folders come first because stbi_write_png opens its path as given and creates no parent
  // folder.
  for (const char* name : {"left", "left/reports", "right"}) fs::create_directories(root / name);
  qmtest::write_file(root / "left" / kLongName, "first line\nsecond line\n");
  qmtest::write_file(root / "left/notes.md", "# notes\n");
  qmtest::write_file(root / "right/notes.md", "# other notes\n");
  // Four bytes a pixel, each 180: a grey that is also partly transparent. The buffer is 64 * 48 *
  // 4 = 12288 bytes, and the row stride passed to the writer is 64 * 4 = 256.
  std::vector<uint8_t> px(64 * 48 * 4, 180);
  stbi_write_png((root / "left/photo.png").c_str(), 64, 48, 4, px.data(), 64 * 4);
}

namespace {

// Puts the left pane's cursor on the entry `name`, ready for a command that works on the selected
// file. The index is looked up after navigate, so it belongs to the list as that call left it.
void cursor_on(AppState& app, std::string_view name) {
  Tab& tab = app.active_tab(PaneSide::Left);
  tab.navigate(false);
  tab.cursor = qmtest::index_of(tab, name);
}

std::shared_ptr<ViewerTextures> stand_in_textures() { return std::make_shared<pdfwin::CountingTextures>(); }

// Fills the media details by hand, because make_files writes no such clip and there is nothing to
// probe. The result has id 7, so a caller that queues several must give them ids of their own.
VideoCompressJob compression_job(const fs::path& root) {
  VideoCompressJob job;
  job.id = 7;
  job.source = root / "left/holiday clip from the long summer trip.mp4";
  job.output = job.source;
  MediaInfo m;
  m.path = job.source;
  m.width = 1920;
  m.height = 1080;
  m.duration = 3725;
  m.bit_rate = 12'000'000;
  m.audio_streams = {{"aac", "eng", 2}, {"eac3", "fre", 6}};
  m.audio_codec = "aac";
  job.media = m;
  return job;
}

// Two copies running, each on a disk of its own, with their progress.
void two_copies(AppState& a, WorkerEndsKept& kept) {
  for (const char* volume : {"/media/usb", "/media/backup"}) {
    // The callback splits a channel in two: the queue gets the handle and `kept` gets the worker
    // end, through which this function plays the worker. `kept` is captured by reference and must
    // outlive the callback.
    enqueue_operation(a.operations, OperationKind::Copy, std::string("copy to ") + volume, {volume}, std::nullopt,
                      [&kept] {
                        auto [handle, worker] = quillops::make_operation_channels("job");
                        kept.push_back(std::move(worker));
                        return std::move(handle);
                      });
  }
  // Reaches the workers whose start callback has already run, since that callback is what fills
  // `kept`. The totals repeat those of Started: 12 of 2000, and 1,000,000,000 of 4,000,000,000,
  // which is a quarter.
  for (quillops::WorkerEnds& w : kept) {
    w.progress.send(quillops::progress::Started{2000, 4'000'000'000});
    w.progress.send(quillops::progress::Progress{"holiday pictures/IMG_0001.jpg", 12, 2000, 1'000'000'000, 4'000'000'000});
  }
}

}  // namespace

// The fields go by position: name, judged, open, viewer, jobs, with nullptr holding the place of a
// callback that is skipped. A Viewer case must give `viewer`, because WindowScene::open calls it
// without a check; for the others `open` runs before `jobs`.
const WindowCase kWindows[] = {
    {"main_window", Judged::MainWindow},
    {"transfers_bar", Judged::MainWindow, nullptr, nullptr, two_copies},
    {"operations_queue", Judged::MainWindow, [](AppState& a, const fs::path&) { a.ops_queue_expanded = true; }, nullptr,
     two_copies},
    {"compression_bar", Judged::MainWindow,
     [](AppState& a, const fs::path& r) {
       // compression_job gives id 7 to both, so the ids are set here to keep the jobs apart.
       // Minimized jobs belong to the bar in the main window, which is why this case is judged
       // there and video_compression among the floating windows.
       for (uint64_t id : {7, 8}) {
         VideoCompressJob job = compression_job(r);
         job.id = id;
         job.minimized = true;
         a.videos.video_jobs.push_back(std::move(job));
       }
     }},
    {"journal_panel", Judged::MainWindow,
     [](AppState& a, const fs::path& r) {
       // Entries are pushed straight into the journal and no file is renamed, so the names need
       // not exist on disk. Each entry takes a fresh id.
       for (const char* name : {"a.txt", "b.txt", "c.txt"})
         push_journal_entry(a.journal, journal_entry_rename(take_journal_id(a.journal), r / "left" / name,
                                                            r / "left" / (std::string("renamed ") + name)));
       a.journal_panel_open = true;
     }},
    {"about", Judged::Floating, [](AppState& a, const fs::path&) { a.dialog = dialog::About{}; }},
    {"new_folder", Judged::Floating, [](AppState& a, const fs::path&) { a.run_command(Command::NewFolder, PaneSide::Left, false); }},
    {"new_file", Judged::Floating, [](AppState& a, const fs::path&) { a.run_command(Command::NewFile, PaneSide::Left, false); }},
    {"rename", Judged::Floating,
     [](AppState& a, const fs::path&) {
       cursor_on(a, kLongName);
       a.run_command(Command::Rename, PaneSide::Left, false);
     }},
    {"confirm_delete", Judged::Floating,
     [](AppState& a, const fs::path& r) { a.dialog = dialog::ConfirmDelete{{r / "left" / kLongName}, PaneSide::Left, true}; }},
    {"confirm_drop", Judged::Floating,
     [](AppState& a, const fs::path& r) { a.dialog = dialog::ConfirmDrop{{r / "left" / kLongName, r / "left/notes.md"}, r / "right"}; }},
    {"message", Judged::Floating,
     [](AppState& a, const fs::path& r) {
       a.dialog = dialog::Message{"Cannot copy", (r / "left" / kLongName).string() + " : Permission denied"};
     }},
    {"properties", Judged::Floating,
     [](AppState& a, const fs::path& r) { a.dialog = dialog::Properties{{r / "left" / kLongName}, 1, 0, 123456789}; }},
    {"keyboard_shortcuts", Judged::Floating, [](AppState& a, const fs::path&) { a.dialog = dialog::Shortcuts{}; }},
    {"batch_rename", Judged::Floating,
     [](AppState& a, const fs::path&) {
       cursor_on(a, kLongName);
       a.run_command(Command::BatchRename, PaneSide::Left, false);
     }},
    {"batch_rename_numbered", Judged::Floating,
     [](AppState& a, const fs::path&) {
       // Numbering on: its fields and its Position list answer.
       cursor_on(a, kLongName);
       a.run_command(Command::BatchRename, PaneSide::Left, false);
       // The dialog is reached through the state the command left behind. The test for an empty
       // dialog or one of another kind keeps the access valid if the command opened something
       // else.
       if (auto* d = a.dialog ? std::get_if<dialog::BatchRename>(&*a.dialog) : nullptr) d->state.numbering = true;
     }},
    {"session_name", Judged::Floating,
     [](AppState& a, const fs::path&) { a.dialog = dialog::SessionName{"Quarterly review session", 1, true, {}}; }},
    {"search", Judged::Floating, [](AppState& a, const fs::path&) { a.open_search_window(); }},
    {"compare", Judged::Floating, [](AppState& a, const fs::path&) { a.open_compare_window(); }},
    {"compare_busy", Judged::Floating,
     [](AppState& a, const fs::path&) {
       // This must come first: the lines below write through a.compare, which needs the window to
       // exist.
       a.open_compare_window();
       // Scanning, copying and fingerprinting at once: every count and Cancel shown.
       a.compare->scan.reset();
       // One chained assignment turns on four flags: the three activities and the SHA-256 choice.
       // The counts that follow are long numbers, so the texts are drawn near their full width.
       a.compare->scanning = a.compare->syncing = a.compare->hashing = a.compare->use_sha256 = true;
       a.compare->scan_files = a.compare->hash_files_total = 123456;
       a.compare->sync_total = 4321;
       a.compare->hash_bytes_done = 987654321;
     }},
    {"disk_usage", Judged::Floating, [](AppState& a, const fs::path& r) { open_disk_usage_window(a.disk_usage, r / "left"); }},
    {"disk_usage_deep", Judged::Floating,
     [](AppState& a, const fs::path& r) {
       // Three folders down, each named at length: the crumbs need more than a line.
       open_disk_usage_window(a.disk_usage, r / "left");
       DiskUsageWindow& w = *a.disk_usage;
       // The job is dropped and the scanning flag cleared before the tree is replaced, so the
       // window shows the tree built here instead of waiting for a scan.
       w.job.reset();
       w.scanning = false;
       DiskNode node{"notes for the long summer trip.md", r / "notes for the long summer trip.md", {}, 4096, false};
       // The tree grows from the inside out: the names run from the deepest folder to the
       // outermost, and each pass wraps the node so far as the single child of a new one. After
       // four passes "left" is the root and the note lies under the third folder.
       for (const char* name : {"the third folder of the quarterly reports", "the second folder of the quarterly reports",
                                "the first folder of the quarterly reports", "left"})
         node = DiskNode{name, r / name, {std::move(node)}, 4096, true};
       w.tree = std::move(node);
       // Child 0 taken three times: from "left" into the first folder, then the second, then the
       // third. It must agree with the depth of the tree above.
       w.stack = {0, 0, 0};
     }},
    {"connection_form", Judged::Floating, [](AppState& a, const fs::path&) { a.open_connect_form(PaneSide::Left); }},
    {"new_host_key", Judged::Floating,
     [](AppState& a, const fs::path&) {
       // The form has to be open before its question can be set. The question is put in by hand,
       // so no server takes part.
       a.open_connect_form(PaneSide::Left);
       a.connect_form->host_key_prompt =
           HostKeyPrompt(host_key::NewKey{"ssh-ed25519", "SHA256:Xq3ZkR8vN2pLmT5wY7bC1dF4gH6jK9sA0eU2iO3rQ5x"});
     }},
    {"changed_host_key", Judged::Floating,
     [](AppState& a, const fs::path&) {
       a.open_connect_form(PaneSide::Left);
       a.connect_form->host_key_prompt = HostKeyPrompt(host_key::ChangedKey{
           "ssh-ed25519", "SHA256:Xq3ZkR8vN2pLmT5wY7bC1dF4gH6jK9sA0eU2iO3rQ5x", "SHA256:Bz7YtW1qE4rT6yU8iO0pA2sD3fG5hJ7kL9zX1cV3bN5"});
     }},
    {"editor", Judged::Floating,
     [](AppState& a, const fs::path&) {
       // The file's text comes from a worker, so it is not there when this returns; the settling
       // frames in WindowScene::open bring it in.
       cursor_on(a, kLongName);
       a.run_command(Command::EditSelected, PaneSide::Left, false);
     }},
    {"video_compression", Judged::Floating, [](AppState& a, const fs::path& r) { a.videos.video_jobs.push_back(compression_job(r)); }},
    {"convert_resize", Judged::Floating, [](AppState& a, const fs::path& r) { a.open_convert_dialog({r / "left/photo.png"}); }},
    {"command_palette", Judged::Floating,
     [](AppState& a, const fs::path&) { a.run_command(Command::CommandPalette, PaneSide::Left, false); }},
    {"image_viewer", Judged::Viewer, nullptr,
     [](const fs::path& r) -> std::optional<ViewerUnderTest> {
       ImageViewerServices s;
       s.textures = stand_in_textures();
       // The scene draws frames by itself, so requests for a repaint have nothing to do.
       s.repaint = [] {};
       s.repaint_after = [](std::chrono::nanoseconds) {};
       auto v = std::make_shared<ImageViewer>(std::vector<fs::path>{r / "left/photo.png", r / "left/notes.md"}, 0, s);
       v->show_info = true;
       // Leaving Loading counts as ready whether the picture decoded or not. The lambda holds its
       // own shared pointer, so the viewer stays alive as long as the check does.
       return ViewerUnderTest{v, image_viewer_body(), [v] { return v->phase() != ImageViewerPhase::Loading; }};
     }},
    {"comic_reader", Judged::Viewer, nullptr,
     [](const fs::path& r) -> std::optional<ViewerUnderTest> {
       const fs::path book = r / "left/the long voyage of the quarterly report, volume one.cbz";
       // The -j option stores the picture without its folders. When zip is absent or fails, the
       // case gives nullopt and WindowScene::open returns false.
       auto zipped = platform::run_and_capture({"zip", "-q", "-j", book.string(), (r / "left/photo.png").string()});
       if (!zipped || zipped->exit_code != 0) return std::nullopt;
       // As the program opens it: in the document viewer, on the comic loader.
       std::shared_ptr<PdfViewer> v = PdfViewer::open(book, false, pdfwin::services(stand_in_textures()));
       return ViewerUnderTest{v, pdf_viewer_body(), [v] { return !std::holds_alternative<pdf_state::Opening>(v->state); }};
     }},
    {"pdf_viewer", Judged::Viewer, nullptr,
     [](const fs::path& r) -> std::optional<ViewerUnderTest> {
       const fs::path file = r / "left/the quarterly report for the board, final draft.pdf";
       if (!qmtest::make_pdf(file, qmtest::text_pages(3, 5, "a line of the quarterly report"))) return std::nullopt;
       std::shared_ptr<PdfViewer> v = PdfViewer::open(file, false, pdfwin::services(stand_in_textures()));
       return ViewerUnderTest{v, pdf_viewer_body(), [v] { return !std::holds_alternative<pdf_state::Opening>(v->state); }};
     }},
    {"video_player", Judged::Viewer, nullptr,
     [](const fs::path& r) -> std::optional<ViewerUnderTest> {
       std::shared_ptr<VideoPlayer> p = VideoPlayer::open(r / "left/holiday clip from the long summer trip.mp4", {}, false);
       // Set before the first frame, so that drawing finds the attempt already made and shows the
       // error text below.
       p->mpv_attempted = true;  // no library here: the bars draw as they do without it
       p->error_text = "libmpv-2.so.2: cannot open shared object file: No such file or directory";
       // The cast holds because this body is handed out together with `p` as its content. `ready`
       // keeps its default and answers true at once.
       return ViewerUnderTest{p, [](ViewerContent& c, const ViewerBodyInputs& in) {
                                return show_video_player_window(static_cast<VideoPlayer&>(c), in);
                              }};
     }},
};


std::span<const WindowCase> every_window() { return kWindows; }

WindowScene::WindowScene() = default;
WindowScene::~WindowScene() {
  // The viewer and the application go first, while the headless context and the kept worker ends
  // still exist.
  viewer_.reset();
  app_.reset();
}

// The scene keeps a pointer to `c`, so the case must outlive it; entries of kWindows do. False
// comes back just when a viewer case could not make its content.
bool WindowScene::open(const WindowCase& c, const Look& look) {
  case_ = &c;
  make_files(root());
  if (c.judged == Judged::Viewer) {
    kit_.install(look.theme, 15.0f, look.zoom);
    ImGui::GetIO().DisplaySize = look.display;
    viewer_ = c.viewer(root());
    if (!viewer_) return false;
    // Frames are drawn while waiting, so a viewer that takes in its loaded data as it draws can
    // move on. A timeout records a failure but does not stop the method, which still returns true.
    EXPECT_TRUE(qmtest::eventually([&] {
      frame();
      return viewer_->ready();
    })) << "the viewer never got past loading";
    for (int i = 0; i < 3; ++i) frame();
    return true;
  }
  gui_->shut_down();  // no SDL here: repaint requests are only recorded
  cc_.ctx = gui_;
  AppConfig config = default_config();
  config.left_path = root() / "left";
  config.right_path = root() / "right";
  // Keeps the start-up dialog away, so the floating window found later is the one the case opened.
  config.hide_about_on_startup = true;
  config.lang = look.lang;
  config.scale = look.zoom;
  config.theme = look.theme;
  app_ = std::make_unique<AppState>(cc_, config, std::nullopt, std::nullopt);
  // Without the watcher, changes on disk send no events to the panes while the case is drawn.
  app_->dir_watcher.reset();
  kit_.install(look.theme, 15.0f, look.zoom);
  ImGui::GetIO().DisplaySize = look.display;
  // One frame before the callbacks, so they work on an application that has already run and drawn
  // itself once.
  frame();
  if (c.open) c.open(*app_, root());
  if (c.jobs) c.jobs(*app_, workers_);
  // Workers (a folder listed, a file decoded for the editor) and the
  // frames windows take to settle.
  for (int i = 0; i < 6; ++i) {
    // Six rounds with 10 ms of sleep give the workers at least 60 ms. The three frames after the
    // loop take in what arrived during the last sleep.
    frame();
    std::this_thread::sleep_for(10ms);
  }
  for (int i = 0; i < 3; ++i) frame();
  return true;
}

// Draws one frame on the path that open() chose. Without a viewer it uses app_, so open() must
// have built the application first.
void WindowScene::frame() {
  if (viewer_) {
    kit_.frame([&] {
      if (begin_viewer_full_window()) {
        ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, true, false, std::nullopt, {}};
        viewer_->body(*viewer_->content, in);
      }
      // Called whether begin returned true or not, as ImGui's own Begin and End are paired.
      end_viewer_full_window();
    });
    return;
  }
  // The logic step runs outside the ImGui frame and the drawing inside it, in this order, so a
  // frame shows the state that logic has just brought up to date.
  app_->logic(*gui_);
  kit_.frame([&] {
    app_->update(*gui_);
    // The kit's own full-screen host window stays behind everything.
    if (ImGuiWindow* host = ImGui::FindWindowByName("kit_test")) ImGui::BringWindowToDisplayBack(host);
  });
}

// Names are compared whole: for a MainWindow case "##main" counts and the rest do not, for a
// Floating case it is the reverse. A child window has a longer name than its parent and would pass
// as floating, so hand in root windows. Before open() everything but the kit's host counts.
bool WindowScene::judged(const ImGuiWindow& w) const {
  const std::string_view name = w.Name;
  if (name == "kit_test") return false;
  if (!case_ || case_->judged == Judged::Viewer) return true;
  return case_->judged == Judged::MainWindow ? name == "##main" : name != "##main";
}

}  // namespace quillmoor::window_cases
