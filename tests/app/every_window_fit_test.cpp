// Every window of the program opened as a user opens it, at the smallest
// (760 × 480) and the default (1440 × 880) main window, at 100 % and 200 %,
// in English and in French, and judged from what the frame drew
// (frame_audit.h): each window inside the main window without scrolling its
// title row away, nothing laid out where no scrolling reaches, no text cut
// without "…", no text over another or over an icon. A window is one line of
// the table below.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <stb/stb_image_write.h>

#include <thread>

#include "app/app_state/app_state.h"
#include "app/pdf_window/pdf_viewer_window.h"
#include "app/player_window/video_player_window.h"
#include "app/viewer_window/image_viewer_window.h"
#include "app/viewer_window/viewer_full_window.h"
#include "disk_usage/disk_usage_state.h"
#include "frame_audit.h"
#include "kit_headless.h"
#include "languages.h"
#include "pdf_fixtures.h"
#include "pdf_viewer_support.h"
#include "platform/spawn.h"
#include "tab_entries.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

const char* const kLongName = "café crème brûlée — the long draft of the quarterly report for the board.txt";

// The files every case finds in the left pane.
void make_files(const fs::path& root) {
  for (const char* name : {"left", "left/reports", "right"}) fs::create_directories(root / name);
  qmtest::write_file(root / "left" / kLongName, "first line\nsecond line\n");
  qmtest::write_file(root / "left/notes.md", "# notes\n");
  qmtest::write_file(root / "right/notes.md", "# other notes\n");
  std::vector<uint8_t> px(64 * 48 * 4, 180);
  stbi_write_png((root / "left/photo.png").c_str(), 64, 48, 4, px.data(), 64 * 4);
}

// A viewer drawn alone, as its own window draws it.
struct ViewerUnderTest {
  std::shared_ptr<ViewerContent> content;
  ViewerBody body;
  std::function<bool()> ready = [] { return true; };
};

struct Look {
  ImVec2 display;
  float zoom;
  Lang lang;
};

// The whole rows the panes keep of the main window, whatever bars are open
// below them; where the window is too short even for the first, the part
// between the session bar and the status bar scrolls to it.
constexpr int kUsableRows = 3, kRowsScrolledTo = 1;

// Which windows of the frame a case judges.
enum class Judged : uint8_t {
  MainWindow,  // the main window and what it holds
  Floating,    // every window over the main window
  Viewer,      // the viewer's own window (drawn alone)
};

// The worker ends of the jobs a case put in the queue, held for the case.
using WorkerEndsKept = std::vector<quillops::WorkerEnds>;

struct WindowCase {
  const char* name;
  Judged judged;
  std::function<void(AppState&, const fs::path& root)> open = nullptr;
  std::function<std::optional<ViewerUnderTest>(const fs::path& root)> viewer = nullptr;
  std::function<void(AppState&, WorkerEndsKept&)> jobs = nullptr;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

void cursor_on(AppState& app, std::string_view name) {
  Tab& tab = app.active_tab(PaneSide::Left);
  tab.navigate(false);
  tab.cursor = qmtest::index_of(tab, name);
}

std::shared_ptr<ViewerTextures> stand_in_textures() { return std::make_shared<pdfwin::CountingTextures>(); }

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
    enqueue_operation(a.operations, OperationKind::Copy, std::string("copy to ") + volume, {volume}, std::nullopt,
                      [&kept] {
                        auto [handle, worker] = quillops::make_operation_channels("job");
                        kept.push_back(std::move(worker));
                        return std::move(handle);
                      });
  }
  for (quillops::WorkerEnds& w : kept) {
    w.progress.send(quillops::progress::Started{2000, 4'000'000'000});
    w.progress.send(quillops::progress::Progress{"holiday pictures/IMG_0001.jpg", 12, 2000, 1'000'000'000, 4'000'000'000});
  }
}

const WindowCase kWindows[] = {
    {"main_window", Judged::MainWindow},
    {"transfers_bar", Judged::MainWindow, nullptr, nullptr, two_copies},
    {"operations_queue", Judged::MainWindow, [](AppState& a, const fs::path&) { a.ops_queue_expanded = true; }, nullptr,
     two_copies},
    {"compression_bar", Judged::MainWindow,
     [](AppState& a, const fs::path& r) {
       for (uint64_t id : {7, 8}) {
         VideoCompressJob job = compression_job(r);
         job.id = id;
         job.minimized = true;
         a.videos.video_jobs.push_back(std::move(job));
       }
     }},
    {"journal_panel", Judged::MainWindow,
     [](AppState& a, const fs::path& r) {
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
    {"session_name", Judged::Floating,
     [](AppState& a, const fs::path&) { a.dialog = dialog::SessionName{"Quarterly review session", 1, true, {}}; }},
    {"search", Judged::Floating, [](AppState& a, const fs::path&) { a.open_search_window(); }},
    {"compare", Judged::Floating, [](AppState& a, const fs::path&) { a.open_compare_window(); }},
    {"compare_busy", Judged::Floating,
     [](AppState& a, const fs::path&) {
       a.open_compare_window();
       // Scanning, copying and fingerprinting at once: every count and Cancel shown.
       a.compare->scan.reset();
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
       w.job.reset();
       w.scanning = false;
       DiskNode node{"notes for the long summer trip.md", r / "notes for the long summer trip.md", {}, 4096, false};
       for (const char* name : {"the third folder of the quarterly reports", "the second folder of the quarterly reports",
                                "the first folder of the quarterly reports", "left"})
         node = DiskNode{name, r / name, {std::move(node)}, 4096, true};
       w.tree = std::move(node);
       w.stack = {0, 0, 0};
     }},
    {"connection_form", Judged::Floating, [](AppState& a, const fs::path&) { a.open_connect_form(PaneSide::Left); }},
    {"new_host_key", Judged::Floating,
     [](AppState& a, const fs::path&) {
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
       s.repaint = [] {};
       s.repaint_after = [](std::chrono::nanoseconds) {};
       auto v = std::make_shared<ImageViewer>(std::vector<fs::path>{r / "left/photo.png", r / "left/notes.md"}, 0, s);
       v->show_info = true;
       return ViewerUnderTest{v, image_viewer_body(), [v] { return v->phase() != ImageViewerPhase::Loading; }};
     }},
    {"comic_reader", Judged::Viewer, nullptr,
     [](const fs::path& r) -> std::optional<ViewerUnderTest> {
       const fs::path book = r / "left/the long voyage of the quarterly report, volume one.cbz";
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
       p->mpv_attempted = true;  // no library here: the bars draw as they do without it
       p->error_text = "libmpv-2.so.2: cannot open shared object file: No such file or directory";
       return ViewerUnderTest{p, [](ViewerContent& c, const ViewerBodyInputs& in) {
                                return show_video_player_window(static_cast<VideoPlayer&>(c), in);
                              }};
     }},
};

const Look kLooks[] = {
    {{760, 480}, 1.0f, Lang::En},  {{760, 480}, 1.0f, Lang::Fr},  {{760, 480}, 2.0f, Lang::En},
    {{760, 480}, 2.0f, Lang::Fr},  {{1440, 880}, 1.0f, Lang::En}, {{1440, 880}, 1.0f, Lang::Fr},
    {{1440, 880}, 2.0f, Lang::En}, {{1440, 880}, 2.0f, Lang::Fr},
};

using Param = std::tuple<WindowCase, Look>;

// The rows of the left listing that show whole: its table's view below the
// header row, cut by every window around it, over the pitch of its rows.
ImGuiWindow* child_named(std::string_view name) {
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_ChildWindow) &&
        std::string_view(w->Name).find("/" + std::string(name) + "_") != std::string_view::npos)
      return w;
  return nullptr;
}

const ImGuiTable* left_listing() {
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
    const ImGuiTable* t = g.Tables.TryGetMapData(n);
    if (t && t->InnerWindow && t->LastFrameActive == g.FrameCount &&
        std::string_view(t->InnerWindow->Name).find("details_left") != std::string_view::npos)
      return t;
  }
  return nullptr;
}

int left_listing_rows_shown() {
  const ImGuiTable* t = left_listing();
  if (!t) return 0;
  ImRect view = t->InnerWindow->InnerClipRect;
  for (const ImGuiWindow* w = t->InnerWindow; w; w = w->ParentWindow) view.ClipWithFull(w->InnerClipRect);
  const float pitch = t->RowMinHeight + 2 * t->CellPaddingY;
  const float below_header = view.GetHeight() - t->LastFirstRowHeight;
  return pitch > 0 ? int(std::max(below_header, 0.0f) / pitch) : 0;
}

class EveryWindowFits : public testing::TestWithParam<Param> {
 protected:
  fs::path root() const { return home_.root() / "data"; }

  std::vector<std::string> app_case(const WindowCase& c, const Look& look) {
    gui_->shut_down();  // no SDL here: repaint requests are only recorded
    cc_.ctx = gui_;
    AppConfig config = default_config();
    config.left_path = root() / "left";
    config.right_path = root() / "right";
    config.hide_about_on_startup = true;
    config.lang = look.lang;
    config.scale = look.zoom;
    app_ = std::make_unique<AppState>(cc_, config, std::nullopt, std::nullopt);
    app_->dir_watcher.reset();
    kit_.install(Theme::Dark, 15.0f, look.zoom);
    ImGui::GetIO().DisplaySize = look.display;
    auto frame = [&] {
      app_->logic(*gui_);
      kit_.frame([&] {
        app_->update(*gui_);
        // The kit's own full-screen host window stays behind.
        if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(main);
      });
    };
    frame();
    if (c.open) c.open(*app_, root());
    if (c.jobs) c.jobs(*app_, workers_);
    // Workers (a folder listed, a file decoded for the editor) and the
    // frames windows take to settle.
    for (int i = 0; i < 6; ++i) {
      frame();
      std::this_thread::sleep_for(10ms);
    }
    for (int i = 0; i < 3; ++i) frame();
    std::vector<std::string> faults = qmtest::audit_frame([&](const ImGuiWindow& w) {
      const std::string_view name = w.Name;
      if (name == "kit_test") return false;
      return c.judged == Judged::MainWindow ? name == "##main" : name != "##main";
    });
    if (c.judged == Judged::MainWindow) {
      // Where the window is too short, the part that holds the panes
      // scrolled down to the listing's end, as the user would.
      ImGuiWindow* body = child_named("##body");
      const bool scrolls = body && body->ScrollMax.y > 0;
      if (const ImGuiTable* t = left_listing(); t && scrolls) {
        const float below = t->InnerWindow->InnerRect.Max.y - body->InnerRect.Max.y;
        ImGui::SetScrollY(body, std::clamp(body->Scroll.y + below, 0.0f, body->ScrollMax.y));
        for (int i = 0; i < 2; ++i) frame();
      }
      const int least = scrolls ? kRowsScrolledTo : kUsableRows;
      if (const int rows = left_listing_rows_shown(); rows < least)
        faults.push_back("the left listing shows " + std::to_string(rows) + " whole rows, fewer than " +
                         std::to_string(least));
    }
    return faults;
  }

  std::optional<std::vector<std::string>> viewer_case(const WindowCase& c, const Look& look) {
    kit_.install(Theme::Dark, 15.0f, look.zoom);
    ImGui::GetIO().DisplaySize = look.display;
    std::optional<ViewerUnderTest> v = c.viewer(root());
    if (!v) return std::nullopt;
    // As the viewer's own window holds it.
    auto frame = [&] {
      kit_.frame([&] {
        if (begin_viewer_full_window()) {
          ViewerBodyInputs in{ImVec2(0, 0), ImGui::GetIO().DisplaySize, true, false, std::nullopt, {}};
          v->body(*v->content, in);
        }
        end_viewer_full_window();
      });
    };
    EXPECT_TRUE(qmtest::eventually([&] {
      frame();
      return v->ready();
    })) << "the viewer never got past loading";
    for (int i = 0; i < 3; ++i) frame();
    return qmtest::audit_frame([](const ImGuiWindow& w) { return std::string_view(w.Name) != "kit_test"; });
  }

  qmtest::IsolatedHome home_;
  qmtest::KitContext kit_;
  std::shared_ptr<GuiContext> gui_ = std::make_shared<GuiContext>(0);
  CreationContext cc_;
  WorkerEndsKept workers_;  // outlives the application, whose jobs speak to it
  std::unique_ptr<AppState> app_;
};

TEST_P(EveryWindowFits, EveryControlInReachNoTextCutOrOverAnother) {
  const auto& [c, look] = GetParam();
  qmtest::ScopedLanguages languages(look.lang);
  make_files(root());
  std::vector<std::string> faults;
  if (c.judged == Judged::Viewer) {
    std::optional<std::vector<std::string>> got = viewer_case(c, look);
    if (!got) GTEST_SKIP() << "the viewer's file cannot be made here";
    faults = std::move(*got);
  } else {
    faults = app_case(c, look);
  }
  std::string all;
  for (const std::string& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << c.name << all;
}

std::string case_name(const testing::TestParamInfo<Param>& info) {
  const auto& [c, look] = info.param;
  return std::string(c.name) + "_" + std::to_string(int(look.display.x)) + "x" + std::to_string(int(look.display.y)) +
         "_" + std::to_string(int(look.zoom * 100)) + (look.lang == Lang::En ? "_en" : "_fr");
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryWindowFits, testing::Combine(testing::ValuesIn(kWindows), testing::ValuesIn(kLooks)),
                         case_name);

}  // namespace
}  // namespace quillmoor
