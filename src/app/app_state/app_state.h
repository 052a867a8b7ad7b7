// The application object: owns what the window shows and is driven by the
// GUI framework every frame (logic, then update; on_exit once).
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state/frame_layout.h"
#include "pictures/lucide.h"
#include "app/app_state/gui_runner.h"
#include "app/chrome/chrome.h"
#include "app/pane_view/pane_view.h"
#include "app/kit/thumb_loader.h"
#include "app/kit/transfers_controls.h"
#include "app/kit/zoom.h"
#include "app/editor_window/editor_window.h"
#include "app/viewer_window/viewer_host.h"
#include "convert/convert_dialog.h"
#include "viewers/image_viewer.h"
#include "shell/app_image.h"
#include "shell/app_main.h"
#include "actions/clipboard.h"
#include "actions/edit_entry.h"
#include "actions/temp_copies.h"
#include "quillops/channel.h"
#include "chrome/command_palette.h"
#include "config/config.h"
#include "app/actions/dialogs.h"
#include "panes/dir_watch.h"
#include "panes/drives.h"
#include "pane_view/drop_targets.h"
#include "entries/entry_icons.h"
#include "actions/file_actions.h"
#include "panes/folder_refresh.h"
#include "panes/folder_size.h"
#include "queue/journal.h"
#include "queue/operations_queue.h"
#include "panes/pane.h"
#include "platform/dialog_runs.h"
#include "platform/file_drag.h"
#include "chrome/quick_preview_content.h"
#include "chrome/shortcut_table.h"
#include "compare/compare_state.h"
#include "connect/connect_form.h"
#include "disk_usage/disk_usage_state.h"
#include "search/search_state.h"
#include "queue/undo_context.h"
#include "video/video_queue.h"

struct SDL_Window;

namespace quillmoor {

struct CommandPaletteShown;
using StatusClock = std::function<std::chrono::steady_clock::time_point()>;


// The thumbnail renderers the program adds to the pictures' own: PDF pages
// through the engine library beside the executable.
ThumbnailRenderers app_thumbnail_renderers();

class AppState : public GuiApp, public FileActionSink {
 public:
  // AppState::new
  AppState(CreationContext& cc, AppConfig config, std::optional<fs::path> start_path,
           std::optional<fs::path> view_file);

  void logic(GuiContext& ctx) override;
  void update(GuiContext& ctx) override;
  // Stores the panes' folders, saves the configuration, logs the normal stop.
  void on_exit() override;

  void set_status(std::string text) override;
  // Warn log record, then the Message dialog replaces whatever was open.
  void report_error(std::string title, std::string detail) override;
  // Selects and puts the cursor on `path` in the side's active tab, when listed.
  void focus_entry(PaneSide side, const fs::path& path) override;
  // The entry in the editor: a local file in place, a server or archive
  // entry through its copy (asks first when unsaved text would be dropped).
  void start_edit_file(PaneSide side, const fs::path& path) override;
  void close_tab(PaneSide side, size_t index);
  // F3: the single selected file of the active side in a viewer, else in the
  // quick-preview window.
  void quick_view();
  // Opens the file in the viewer window of its kind (reused when there is
  // one); false, changing nothing, when no viewer of this build takes it.
  bool open_in_viewer(const fs::path& path, bool siblings);
  // The last step of the frame: every viewer window, then what they asked.
  // True when the viewers asked something of the application this frame.
  bool draw_viewer_windows();
  void handle_viewer_action(size_t index, ViewerAction action, std::vector<size_t>& close_list);

  // The Convert / resize dialog: opened for image files of a pane (nothing
  // for an empty list), drawn after the command palette; its confirmation,
  // or a viewer window's, queues the conversion.
  void open_convert_dialog(std::vector<fs::path> paths);
  void convert_dialog_step(const ThemePalette& p, bool escape);
  // The conversion as a queued job; its id.
  uint64_t start_convert_job(std::vector<fs::path> paths, ConvertOptions options);
  // The other pane's folder when it shows a local one.
  std::optional<fs::path> other_pane_local_folder();
  ConvertDialogSettings convert_options;  // remembered while the program runs, never saved
  std::optional<ConvertDialogState> convert_dialog;
  bool route_event(const SDL_Event& ev) override;
  void update_other_windows(GuiContext&) override;

  Pane& pane(PaneSide side) { return panes[side_index(side)]; }
  Tab& active_tab() { return pane(active_side).active_tab(); }
  Tab& active_tab(PaneSide side) { return pane(side).active_tab(); }

  // Pieces of logic() and update(), public for the tests.
  void drain_background(GuiContext& ctx);
  // The last step of a frame: every channel the next frames drain wakes the
  // idle loop when a message arrives (jobs started in this frame included).
  void wake_on_background_messages();
  void handle_keys(GuiContext& ctx, FrameInput& input);
  // The Escape held now was pressed while the main chain had the keys: its
  // repeats are the chain's. One that closed a dialog, the palette, the
  // preview or the editor keeps its repeats from the pane behind.
  bool escape_held_by_chain = false;
  // A dialog, Convert / resize, the connection form or another modal window
  // is shown: nothing behind it takes input.
  bool modal_shown() const;
  // What a key, a palette row or a button asked for, on `side` with the
  // `show_hidden` of the moment it was asked (`slot`: SessionSlot's).
  void run_command(Command command, PaneSide side, bool show_hidden, size_t slot = 0);
  // Hidden files shown or not in every tab of both panes; saved.
  void toggle_hidden_files();
  void type_to_filter(const std::vector<std::string>& texts);
  void apply_zoom(ZoomAction action);
  void session_slot_key(size_t slot);
  void reload_all_tabs();
  void navigate_all_tabs(bool show_hidden);
  void copy_or_move_to_other_pane(bool is_move);
  void ask_delete(bool permanent);
  void clipboard_store(bool cut);
  void paste_clipboard_here();
  void undo_last();
  // Folders navigate, archives open as folders, Markdown fills the quick
  // preview, files open in a viewer or with the default program; server and
  // archive files through a temporary copy.
  void open_entry(PaneSide side, const fs::path& path, bool is_dir);
  // The cursor of the side's active tab; listing indices, filtered rows included.
  void move_cursor(PaneSide side, long delta) { active_tab(side).move_cursor(delta); }
  void set_cursor(PaneSide side, size_t index) { active_tab(side).set_cursor(index); }
  void toggle_select_and_advance(PaneSide side) { active_tab(side).toggle_select_and_advance(); }
  // Enter: the entry under the cursor goes to `open_entry`.
  void open_cursor_entry(PaneSide side);
  // Right arrow: a folder opens, a ZIP or 7z file opens as a folder, any
  // other file is left alone.
  void enter_cursor_entry(PaneSide side);
  // True when `path` was taken as an archive (also when it could not be read:
  // the error is shown and the file is not opened otherwise).
  bool open_archive_as_folder(PaneSide side, const fs::path& path);
  // A viewer, else the desktop's default program.
  void open_file(const fs::path& path, bool siblings);
  // Starts the default program; its failure, now or once it gave up, shows "Cannot open".
  std::expected<void, std::string> open_with_default_program(const fs::path& path);
  void show_default_program_failures();
  void carry_out_pane_request(PaneRequest request);
  void carry_out_dialog(DialogAction action);
  // A native drag of the paths out of the window, blocking until the
  // button is released; then the release point decides a drop inside.
  void drag_out(PaneSide side, const std::vector<fs::path>& paths);
  // Where a native drag ended, for its log line.
  struct DragRelease {
    std::array<int, 2> screen;  // pixels
    float pixels_per_point = 1;
    std::optional<std::array<float, 2>> via_window, via_viewport;
  };
  // A drag of `dragged` from `source` released at (x, y) in window points.
  void drop_dragged(const PaneDrag& dragged, float x, float y, std::optional<DragRelease> release = std::nullopt);
  void refresh_drive_list();
  // "Compress video..." on a file: the tools looked up, then a job filed.
  void compress_video(const fs::path& file);
  // The compression bar's and windows' requests, after they were drawn.
  void apply_video_requests_now(VideoJobRequests& requests);
  // Saves the configuration; a failure shows its error.
  bool save_config_reporting();

  // Command palette: opens it (or empties its query), its frame step, and
  // what a chosen row does, on the active side.
  void clear_palette_query();
  void show_command_palette(GuiContext& gui);
  void run_palette_action(const PaletteAction& action);
  // The active session's slot, when it names one of the nine.
  std::optional<size_t> active_session_slot() const;
  // Saves both panes into the active session; false when there is none.
  bool save_layout_to_active_session();

  // The tool windows: opened by their keys, the palette and the toolbar;
  // drained in logic, drawn and carried out in update.
  void open_search_window();
  void open_compare_window();
  void open_disk_usage_for_drive();
  void poll_search(GuiContext& gui);
  void poll_compare(GuiContext& gui);
  void poll_disk_usage(GuiContext& gui);
  void tool_windows(const ThemePalette& p);  // search, then compare
  void disk_usage_window_step(const ThemePalette& p);

  // The connection form: opened by Ctrl+N, the palette and the pane toolbar;
  // its attempt is polled in logic, the form and its key questions drawn in update.
  void open_connect_form(PaneSide side);
  void poll_connect(GuiContext& gui);
  void connect_windows(const ThemePalette& p);

  AppConfig config;
  std::array<Pane, 2> panes;
  PaneSide active_side = PaneSide::Left;
  std::vector<DriveInfo> drives;
  std::chrono::steady_clock::time_point drives_refreshed_at;
  std::optional<ModalDialog> dialog;
  OperationsQueue operations;
  Journal journal;
  std::optional<PaneClipboard> clipboard;
  std::shared_ptr<GuiContext> ctx;
  SDL_Window* window = nullptr;
  std::optional<fs::path> pending_view_file;
  // Its picture, decoding since start-up; the first viewer takes it over.
  std::optional<EarlyDecode> early_view_decode;
  std::shared_ptr<const AppImage> app_image;
  RgbaImage program_picture;  // the same image, for the toolbar
  std::optional<NativeWindow> main_window;  // X11 only: without it drags stay inside the window
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> status;
  StatusClock status_clock;  // empty: the monotonic clock
  FolderSizeCache folder_sizes;
  std::unique_ptr<DirWatcher> dir_watcher;
  ShownFolderRefresh refresh;
  DriveSpaceRefresh drive_space;
  std::optional<std::string> palette_query;
  size_t palette_selected = 0;
  std::optional<QuickPreview> quick_preview;
  bool sidebar_visible = true;
  float sidebar_width = kSidebarDefaultWidth;   // points; the user drags its edge
  std::optional<float> pane_split_width;        // points; none: half the central area
  bool ops_queue_expanded = false;
  bool journal_panel_open = false;
  bool window_fitted = false;
  std::optional<PaneSide> path_focus_request;
  uint64_t next_archive_id = 1;
  PreviewCache preview_cache;
  ThumbLoader thumb_loader{repaint_requester(), thumb_renderer(app_thumbnail_renderers())};
  // The desktop's choosers, open while the frames go on; each answer goes
  // back to whoever asked (keys below) when it ends.
  platform::DialogRuns system_dialogs{[r = repaint_requester()] { request_repaint(r, std::chrono::milliseconds(0)); }};
  void ask_zip_destination(const Tab& tab);
  void ask_convert_folder();                         // the main window's convert dialog
  void ask_viewer_convert_folder(uint64_t viewport);  // a viewer window's convert dialog
  std::optional<PaneDrag> drag;
  std::array<std::vector<DropZone>, 2> drop_targets;
  PaneRects pane_rects;
  UndoContext undo_context = make_undo_context();
  ShownControls* shown_controls = nullptr;  // tooling and tests: where the queue views drew their controls
  CommandPaletteShown* palette_shown = nullptr;  // tooling and tests: where the palette drew its rows
  uint64_t frames_drawn = 0;
  VideoQueue videos;  // the compression jobs
  std::optional<SearchState> search;
  // The text editor, absent while closed; keys raise requests that the frame
  // carries out after drawing it.
  std::optional<EditorWindowState> editor;
  EditorRequests editor_key_requests;
  // `line` (1-based) puts the cursor on that line of a text document.
  void open_editor(EditStart start, std::optional<uint64_t> line = std::nullopt);
  void edit_target(EditTarget target, std::optional<uint64_t> line = std::nullopt);
  std::optional<uint64_t> pending_open_line;  // the line of the file waiting on the editor's prompt
  // Saves the document; a server copy is sent back after the local write.
  void save_back_edited_file(bool overwrite);
  void save_editor_as(const fs::path& chosen);
  // Server and archive entries are opened and edited through copies here.
  std::optional<TempCopies> temp_copies;
  std::pair<quillops::Sender<std::string>, quillops::Receiver<std::string>> default_program_failures =
      quillops::channel<std::string>();
  bool close_allowed() override;
  bool quit_requested() override { return quit_after_discard; }
  bool quit_after_discard = false;  // the close prompt was answered for the main window
  void edit_selected();
  void editor_frame(const ThemePalette& p);
  std::optional<CompareState> compare;
  std::optional<DiskUsageWindow> disk_usage;
  std::optional<ConnectFormState> connect_form;
  std::unique_ptr<ViewerHost> viewers;
  std::shared_ptr<ViewerTextures> viewer_textures;  // made on first use (needs the GL context)

  std::chrono::steady_clock::time_point status_now() const;
  // What the chrome panels draw from this frame.
  ChromeView chrome_view();
  RepaintRequester repaint_requester() const;
};

// Step 13 of the frame: the quick-preview window while a preview is set.
void quick_preview_window(AppState& app, const ThemePalette& p);

// The session-name dialog confirmed: a new slot is saved, a rename renames.
void confirm_session_name(AppState& app, const dialog::SessionName& dialog);

// The factory the framework calls once the window exists.
std::unique_ptr<GuiApp> create_app(CreationContext& cc, StartArgs start,
                                   std::optional<EarlyDecode> early_view_decode = std::nullopt);
// The picture of a file to view, decoded from now on for the viewer window
// it will open in (while the windows are being made); nothing for others.
std::optional<EarlyDecode> start_early_view_decode(const std::optional<fs::path>& view_file);

}  // namespace quillmoor
