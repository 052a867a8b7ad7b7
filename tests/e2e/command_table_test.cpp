// Every command that acts on entries, in every kind of tab, on the real
// program in a real window driven by keys and clicks: one table of cells
// (command x source tab x destination tab x what is picked). Each cell looks
// where the result lands (the disk behind the tab, the server's own folder,
// the archive's bytes) and that nothing else changed; a cell the program
// refuses looks for the refusal's text in the diagnostic log and for nothing
// changed. Cells are grouped per program start; servers start once.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <thread>

#include "command_table_places.h"
#include "config/config.h"
#include "peer_skip.h"
#include "server_process.h"
#include "ssh_servers.h"
#include "temp_dir.h"
#include "x11_session.h"
#include "x11_shots.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qme2e::Box;
using qme2e::Kind;
using qme2e::Place;
using qme2e::Tree;

constexpr uint32_t kAccent = 0x5B84E8;  // the confirming button
constexpr uint32_t kDanger = 0xE85147;  // the destructive button
constexpr uint32_t kSidebarText = 0xC0;  // a line of the sidebar's (or a menu's) text is at least this bright
constexpr uint32_t kPanel = 0x12141C;    // the fill of floating windows and menus
constexpr uint32_t kTextField = 0x10121A;  // the fill of a text field
constexpr uint32_t kSeparator = 0x1E212B;  // a separator line
constexpr int kWidth = 1200, kHeight = 760;
constexpr auto kDoubleClickTime = std::chrono::milliseconds(300);  // the interface library's
// The left listing's rows at this window size and the default zoom.
constexpr int kNameX = 300, kFirstRowY = 231, kRowPitch = 24, kToolbarY = 147;

// ---- the table ----

// Rename types before the proposed name; RenameTo types over it, then Enter
// (a refusal of RenameTo comes after the name).
// Paste: Ctrl+C on the pick, then Ctrl+V in the other pane.
// NewFile is Shift+F4 (create, then edit) keeping the proposed name;
// NewFilePalette is the palette's "New file" (no editing), typing the name.
enum class Command { Copy, Move, Rename, RenameTo, NewFolder, Delete, DeleteForGood, Undo, BatchRename, Drag, Edit,
                     Compress, Paste, Open, View, NewFile, NewFilePalette, Properties, ClipboardCopy, ClipboardCut };
const char* command_name(Command c) {
  switch (c) {
    case Command::Copy: return "copy_F5";
    case Command::Move: return "move_F6";
    case Command::Rename: return "rename_F2";
    case Command::RenameTo: return "rename_F2_to";
    case Command::NewFolder: return "new_folder_F7";
    case Command::Delete: return "delete_to_trash";
    case Command::DeleteForGood: return "delete_for_good";
    case Command::Undo: return "undo";
    case Command::BatchRename: return "batch_rename";
    case Command::Drag: return "drag_to_other_pane";
    case Command::Edit: return "edit_F4_and_save";
    case Command::Compress: return "compress_to_zip";
    case Command::Paste: return "copy_and_paste_clipboard";
    case Command::Open: return "open_Enter";
    case Command::View: return "view_F3";
    case Command::NewFile: return "new_file_Shift_F4";
    case Command::NewFilePalette: return "new_file_palette";
    case Command::Properties: return "properties";
    case Command::ClipboardCopy: return "clipboard_copy_Ctrl_C";
    case Command::ClipboardCut: return "clipboard_cut_Ctrl_X";
  }
  return "?";
}

// The refusals, as the program words them (English).
const std::string kDirectCopy =
    "Direct copy between two remote or archive locations is not supported. Go through a local folder.";
const std::string kMoveMixed =
    "Move not supported between local and remote/archive. Use Copy (F5) then delete the source separately.";
const std::string kIntoArchive =
    "Cannot copy into an archive (read-only browsing). Use \"Compress\" to create an archive.";
const std::string kArchiveReadOnly =
    "Read-only browsing inside an archive: create/rename/delete is not supported.";
const std::string kLocalOnly = "This action works on local folders only.";
const std::string kClipboard =
    "Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes.";
// Refusals that only the status line shows: the log keeps each status text.
const std::string kStatusShown = "Statut affiche : ";
const std::string kClipboardStatus =
    kStatusShown + "Clipboard not supported for remote/archive locations (use Copy, F5)";
const std::string kNewFileStatus = kStatusShown + "Shift+F4: local folder only.";

// Typed through the keyboard, one key at a time, in ASCII: xdotool types
// other characters by lending them a key for one press, and the program,
// slowed down by a loaded machine, sometimes reads the press after the key
// was taken back. The accents, CJK and emoji are in the names the places
// start with; a rename types its text at the start of the proposed name, so
// the proposal itself is checked and its accents and emoji have to survive
// the field.
const std::string kRenamePrefix = "z ";
const std::string kNewFolder = "new folder";
const std::string kNewFileProposed = "new_file.txt";
const std::string kNewFileTyped = "pal.txt";
// What F3 shows: the text of the file, or the "not available" line.
const std::string kPreviewText = "text";
const std::string kPreviewUnavailable = "not available";
const std::string kTypedInEditor = "typed ";
const std::string kMadeElsewhere = "made by another program";

struct Cell {
  Command command;
  std::vector<std::string> pick;  // one path from the tab's root; empty: Ctrl+A in `in`
  std::string in;                 // the folder of the tab the command runs in ("" = its root)
  std::string refusal;            // empty: the command acts
  std::string new_name = {};      // new folder, new file: the name; rename: typed before the proposed name;
                                  // view: what the preview shows
  bool from_right = false;        // runs in the right pane, towards the left one
  bool taken = false;             // the destination holds a name already: the job asks, "Replace all"
  std::string appears = {};       // a file another program makes in the source once the tab is listed
  std::string label() const {
    std::string what = pick.empty() ? "several" : pick[0].ends_with(".txt") ? "file" : "folder";
    if (!in.empty()) what += "_inside";
    return std::string(command_name(command)) + "_" + what + (from_right ? "_from_right" : "") +
           (taken ? "_over_a_taken_name" : "") + (appears.empty() ? "" : "_onto_a_name_made_since");
  }
};
// The same cell run in the right pane: its names are the right side's.
Cell from_right(Cell c) {
  for (std::string& p : c.pick) p = qme2e::kRightPrefix + p;
  if (!c.in.empty()) c.in = qme2e::kRightPrefix + c.in;
  c.from_right = true;
  return c;
}

// One program start: a place in each pane, and the cells run in order.
struct Group {
  Kind left, right;
  std::vector<Cell> cells;
};

std::string group_name(const Group& g) {
  return std::string(qme2e::kind_name(g.left)) + "_and_" + qme2e::kind_name(g.right);
}
void PrintTo(const Group& g, std::ostream* os) { *os << group_name(g); }

// What a cell should leave in its source and destination, from what they
// held before it (an undo is looked at by the caller).
std::pair<Tree, Tree> expected_after(const Cell& c, const Tree& src, const Tree& dst) {
  const std::string folder = c.in.empty() ? "" : c.in + "/";
  Tree s = src, d = dst;
  if (!c.appears.empty()) s[folder + c.appears] = "F:" + kMadeElsewhere;
  if (!c.refusal.empty()) return {s, d};
  std::vector<std::string> picked = c.pick;
  if (picked.empty())
    for (const auto& [rel, what] : src) {
      const std::string below = c.in.empty() ? rel : rel.starts_with(c.in + "/") ? rel.substr(c.in.size() + 1) : "";
      if (!below.empty() && below.find('/') == std::string::npos) picked.push_back(c.in.empty() ? below : c.in + "/" + below);
    }
  auto under = [](const std::string& rel, const std::string& p) { return rel == p || rel.starts_with(p + "/"); };
  auto strip = [&](const std::string& rel) { return c.in.empty() ? rel : rel.substr(c.in.size() + 1); };
  for (const std::string& p : picked) {
    for (const auto& [rel, what] : src) {
      if (!under(rel, p)) continue;
      switch (c.command) {
        case Command::Copy:
        case Command::Paste:
        case Command::Drag: d[strip(rel)] = what; break;
        case Command::Move: d[strip(rel)] = what; s.erase(rel); break;
        case Command::Delete:
        case Command::DeleteForGood: s.erase(rel); break;
        case Command::Rename:
        case Command::RenameTo: {
          s.erase(rel);
          const std::string own = c.command == Command::Rename ? c.new_name + p.substr(p.rfind('/') + 1) : c.new_name;
          s[folder + own + rel.substr(p.size())] = what;
          break;
        }
        case Command::Edit: s[rel] = "F:" + kTypedInEditor + what.substr(2); break;
        case Command::NewFolder:
        case Command::Undo:
        case Command::BatchRename:
        case Command::Compress:
        case Command::Open:
        case Command::View:
        case Command::NewFile:
        case Command::NewFilePalette:
        case Command::Properties:
        case Command::ClipboardCopy:
        case Command::ClipboardCut: break;
      }
    }
  }
  if (c.command == Command::NewFolder) s[folder + c.new_name] = "D";
  if (c.command == Command::NewFile) s[folder + kNewFileProposed] = "F:";
  if (c.command == Command::NewFilePalette) s[folder + c.new_name] = "F:";
  return {s, d};
}

std::string diff(const Tree& want, const Tree& got) {
  std::string out;
  for (const auto& [k, v] : want)
    if (!got.contains(k)) out += "  missing " + k + "\n";
    else if (got.at(k) != v) out += "  other bytes in " + k + "\n";
  for (const auto& [k, v] : got)
    if (!want.contains(k)) out += "  unexpected " + k + "\n";
  return out;
}

// ---- the driver ----

class CommandTable : public ::testing::TestWithParam<Group> {
 protected:
  static void SetUpTestSuite() { servers_ = qme2e::Servers::start(); }
  static void TearDownTestSuite() { servers_.reset(); }

  void SetUp() override {
    QM_REQUIRE_PROGRAM("xdotool", "xdotool");
    x_.emplace();
    ASSERT_NE(x_->display(), nullptr);
    // A key held through a frame that waits on a server comes back as
    // repeats, and the program takes each repeat as one more press (a second
    // Return opens the folder just made). The table looks at commands, not
    // at that fault: this display sends no repeats.
    XKeyboardControl no_repeat{};
    no_repeat.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(d(), KBAutoRepeatMode, &no_repeat);
    XSync(d(), False);
  }
  void TearDown() override {
    if (program_) qme2e::send_close(d(), window_), program_->wait(20s);
    if (!HasFailure()) return;
    if (shot_) qme2e::save_ppm(*shot_, fs::path(QM_TEST_TMP) / ("table-" + group_name(GetParam()) + ".ppm"));
    std::cerr << "the program's log:\n" << log_text();
  }
  ::Display* d() const { return x_->display(); }
  std::string log_text() const { return qmtest::read_file(home_.root() / "state/quillmoor/logs/quillmoor.log"); }
  size_t log_count(const std::string& what) const {
    const std::string log = log_text();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }

  // Makes the places, starts the program on them and opens both tabs.
  void start(const Group& g) {
    for (Kind k : {g.left, g.right}) {
      if (!qme2e::is_server(k) || servers_->process(k)) continue;
      const std::string& why = servers_->why_missing[static_cast<int>(k)];
      if (why == qmtest::kSshdNeedsRoot) GTEST_SKIP() << why;
      QM_REQUIRE_PEER(false, why);
    }
    std::string error;
    auto left = qme2e::make_place(g.left, "left", home_.root(), *servers_, qme2e::starting_tree(""), error);
    ASSERT_TRUE(left) << error;
    auto right = qme2e::make_place(g.right, "right", home_.root(), *servers_,
                                   qme2e::starting_tree(qme2e::kRightPrefix), error);
    ASSERT_TRUE(right) << error;
    left_ = std::move(*left);
    right_ = std::move(*right);
    quillmoor::AppConfig config = quillmoor::default_config();
    config.hide_about_on_startup = true;
    config.lang = quillmoor::Lang::En;
    config.theme = quillmoor::Theme::Dark;
    config.window_size = {float(kWidth), float(kHeight)};
    config.favorites.clear();
    auto opens_on = [&](const Place& p) {
      return qme2e::is_server(p.kind) ? home_.root() : qme2e::is_archive(p.kind) ? p.archive.parent_path() : p.disk;
    };
    config.left_path = opens_on(left_);
    config.right_path = opens_on(right_);
    std::string known_hosts;
    for (const Place* p : {&left_, &right_}) {
      if (p->favorite) config.remote_favorites.push_back(*p->favorite);
      known_hosts += p->known_host;
    }
    fs::create_directories(home_.root() / "config/quillmoor");
    if (!known_hosts.empty()) qmtest::write_file(home_.root() / "config/quillmoor/known_hosts", known_hosts);
    ASSERT_TRUE(quillmoor::save_config(config));

    // The system's save dialog answers with made.zip.
    fs::create_directories(home_.root() / "bin");
    qmtest::write_file(home_.root() / "bin/zenity", "#!/bin/sh\necho '" + made_zip().string() + "'\n");
    fs::permissions(home_.root() / "bin/zenity", fs::perms::owner_all);
    // The default application: it keeps the bytes it was handed (opened-N)
    // before it lists their path (line N of opened.txt).
    const std::string opened = opened_list().string();
    qmtest::write_file(home_.root() / "bin/xdg-open",
                       "#!/bin/sh\nn=$(cat '" + opened + "' 2>/dev/null | wc -l)\ncat -- \"$1\" > '" + opened +
                           "'-$n\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    fs::permissions(home_.root() / "bin/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    program_.emplace(std::vector<std::string>{QM_EXE_PATH}, home_.root() / "err.txt",
                     std::vector<std::string>{"PATH=" + (home_.root() / "bin").string() + ":" + (path ? path : "")});
    std::optional<Window> w;
    ASSERT_TRUE(qme2e::wait_until([&] { return (w = qme2e::find_window(d(), program_->pid())).has_value(); }, qme2e::kStepLimit))
        << qmtest::read_file(home_.root() / "err.txt");
    window_ = *w;
    input_.emplace(d(), window_, home_.root() / "xdotool.txt");
    frames_.emplace(d(), window_, program_->pid());
    ASSERT_TRUE(frames_->ready()) << "no Damage extension on the X server";
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(kWidth - 4, kHeight - 4); }, "started", qme2e::kStepLimit));
    ASSERT_EQ(shot_->width, kWidth);
    // A first key gives the window the keyboard.
    ASSERT_NO_FATAL_FAILURE(key("Home"));
    int favorite = 0;
    for (bool on_left : {true, false}) {
      const Place& p = on_left ? left_ : right_;
      if (!on_left) {
        ASSERT_NO_FATAL_FAILURE(key("Tab"));
      }
      if (qme2e::is_archive(p.kind)) {
        ASSERT_NO_FATAL_FAILURE(key("Down"));
        ASSERT_NO_FATAL_FAILURE(key("Return"));
      } else if (qme2e::is_server(p.kind)) {
        ASSERT_NO_FATAL_FAILURE(open_favorite(favorite++));
      }
      if (!on_left) {
        ASSERT_NO_FATAL_FAILURE(key("Tab"));
      }
    }
  }

  // Clicks the n-th remote favourite of the sidebar and waits for the tab it
  // connects. With no local favourites they are its first bright lines,
  // above the drives (the drive holding the local tab is lit in the accent
  // colour, not counted).
  void open_favorite(int n) {
    const int favorites = static_cast<int>(left_.favorite.has_value()) + static_cast<int>(right_.favorite.has_value());
    const Box sidebar{4, 90, 200, kHeight - 60};
    auto lines = qme2e::bright_bands(*shot_, kSidebarText, sidebar);
    ASSERT_GE(static_cast<int>(lines.size()), favorites) << "no favourites in the sidebar";
    const auto& line = lines[static_cast<size_t>(n)];
    const size_t connected = log_count("Connexion distante etablie");
    ASSERT_TRUE(input_->click(60, (line.first + line.second) / 2));
    ASSERT_TRUE(eventually([&] { return log_count("Connexion distante etablie") > connected; })) << "never connected";
    ASSERT_TRUE((shot_ = qme2e::wait_for_still(d(), window_, qme2e::kStepLimit))) << "the new tab never settled";
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->move(kWidth - 4, kHeight - 4); }, "connected"));
  }

  void then_see(const std::function<bool()>& act, const std::string& what, std::chrono::seconds limit = qme2e::kStepLimit,
                std::chrono::milliseconds quiet = 250ms) {
    frames_->forget();
    ASSERT_TRUE(act()) << what << ": " << input_->log_text();
    ASSERT_TRUE(frames_->drawn_then_quiet(quiet, limit)) << what << ": the window drew nothing, or never settled (" << frames_->last_failure() << ")";
    // Just mapped, the window may not be readable for a moment.
    eventually([&] { return !(shot_ = qme2e::capture(d(), window_))->empty(); });
    ASSERT_FALSE(shot_->empty()) << what << ": cannot read the window";
    if (std::getenv("QM_E2E_SHOTS"))
      qme2e::save_ppm(*shot_, fs::path(QM_TEST_TMP) / ("table-" + group_name(GetParam()) + "-" +
                                                       std::to_string(steps_++) + ".ppm"));
  }
  // One press: the program must act once on it, whatever a held key does.
  void key(const char* keys) { then_see([&] { return input_->key(keys); }, keys); }
  // A chord held while the window draws (see window_flows_test.cpp): each
  // key goes down and the window draws the frame that read it.
  void held(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      frames_->forget();
      ASSERT_TRUE(input_->key_down(k)) << k;
      ASSERT_TRUE(frames_->drawn_then_quiet(0ms, qme2e::kStepLimit)) << k << ": the window drew nothing";
    }
    ASSERT_NO_FATAL_FAILURE(then_see([&] {
      bool up = true;
      for (auto k = keys.rbegin(); k != keys.rend(); ++k) up = input_->key_up(*k) && up;
      return up;
    }, keys.back()));
  }
  void click_box(const Box& b, const char* what) {
    ASSERT_FALSE(b.empty()) << what << " not found";
    then_see([&] { return input_->click(b.cx(), b.cy()); }, what);
  }
  // The button (a filled box of this colour) of a dialog the last step
  // opened, which closes it. On a busy machine the dialog may be drawn after
  // that step's picture was taken, and close a frame after the click's
  // picture: the pictures that follow are looked at, so that the next key
  // never goes to the dialog.
  void click_box(uint32_t rgb, int min_count, int min_rows, const char* what) {
    auto shown = [&] { return !qme2e::filled_box(*shot_, rgb, min_count, min_rows, qme2e::centred_dialog_area(*shot_)).empty(); };
    auto look_again = [&] {
      if (auto now = qme2e::capture(d(), window_); !now.empty()) shot_ = std::move(now);
    };
    eventually([&] { return shown() || (look_again(), false); });
    ASSERT_NO_FATAL_FAILURE(click_box(qme2e::filled_box(*shot_, rgb, min_count, min_rows, qme2e::centred_dialog_area(*shot_)), what));
    ASSERT_TRUE(eventually([&] { return !shown() || (look_again(), false); })) << what << ": the dialog stayed open";
  }
  static bool eventually(const std::function<bool()>& done) { return qme2e::wait_until(done, qme2e::kStepLimit); }

  // Keeps the last picture beside the test's files, to look at; its path.
  std::string save_shot(const std::string& name) const {
    const fs::path file = fs::path(QM_TEST_TMP) / name;
    qme2e::save_ppm(*shot_, file);
    return file.string();
  }
  // A job asking about a name the destination holds: its row in the panel
  // at the bottom has the new-name field, then the buttons Rename, Replace,
  // Replace all, Skip, Skip all and Cancel all, each framed by a separator-
  // coloured outline. The third is clicked.
  void answer_replace_all() {
    const Box panel{0, kHeight / 2, kWidth - 1, kHeight - 1};
    Box field;
    ASSERT_TRUE(eventually([&] {
      if (auto now = qme2e::capture(d(), window_); !now.empty()) shot_ = std::move(now);
      field = qme2e::filled_box(*shot_, kTextField, 60, 12, panel);
      return !field.empty();
    })) << "the job never asked about the taken name (" << save_shot("table-no-question.ppm") << ")";
    // A line above the labels and below the rounded corners: each button is
    // a run of the panel's fill between its two (antialiased) sides.
    const int y = field.y0 + 4;
    auto is_fill = [&](int x) {
      const uint32_t c = shot_->at(x, y);
      for (int shift : {0, 8, 16})
        if (std::abs(int((c >> shift) & 0xFF) - int((kPanel >> shift) & 0xFF)) > 1) return false;
      return true;
    };
    std::vector<std::pair<int, int>> insides;
    for (int x = field.x1 + 1; x < kWidth;) {
      int end = x;
      while (end < kWidth && is_fill(end)) ++end;
      if (end - x >= 20) insides.emplace_back(x, end - 1);
      x = std::max(end, x + 1);
    }
    ASSERT_GE(insides.size(), 3u) << "the answer buttons were not found (" << save_shot("table-no-buttons.ppm") << ")";
    const int x = (insides[2].first + insides[2].second) / 2;
    ASSERT_TRUE(input_->click(x, field.cy())) << "Replace all";
  }

  // The keyboard goes to the right pane or the left one.
  void activate(bool right) {
    if (right != right_active_) {
      ASSERT_NO_FATAL_FAILURE(key("Tab"));
    }
    right_active_ = right;
  }
  static int name_x(bool right) { return right ? kNameX + kWidth * 2 / 5 : kNameX; }

  // Clicks `name` of the folder `in` of one pane's tab (that pane becomes
  // the active one, the cursor goes there and it alone is selected): rows
  // are the folder's folders then its files, by name, after ".." where
  // there is one.
  void click_entry(bool right, const std::string& in, const std::string& name) {
    const int y = row_y(right, in, name);
    ASSERT_GE(y, 0) << name << " is not in the listing";
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->click(name_x(right), y); }, name));
    right_active_ = right;
  }
  int row_y(bool right, const std::string& in, const std::string& name) const {
    const Place& place = right ? right_ : left_;
    std::vector<std::pair<bool, std::string>> rows;  // (is a file, name)
    for (const auto& [rel, what] : place.tree()) {
      const std::string below = in.empty() ? rel : rel.starts_with(in + "/") ? rel.substr(in.size() + 1) : "";
      if (!below.empty() && below.find('/') == std::string::npos) rows.emplace_back(what != "D", below);
    }
    std::sort(rows.begin(), rows.end());
    const bool parent_row = !qme2e::is_server(place.kind) || !in.empty();
    auto at = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.second == name; });
    if (at == rows.end()) return -1;
    return kFirstRowY + (static_cast<int>(at - rows.begin()) + (parent_row ? 1 : 0)) * kRowPitch;
  }
  std::string own_name(const std::string& path) const { return path.substr(path.rfind('/') + 1); }

  // Presses on the entry's row, pulls until the program's native drag has
  // begun (it draws nothing while it runs), carries it over the other pane
  // and lets go there.
  void drag_to_the_other_pane(bool right, const std::string& in, const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(click_entry(right, in, name));
    const int y = row_y(right, in, name);
    // A press soon after the click is its second (a double-click opens the folder).
    std::this_thread::sleep_for(2 * kDoubleClickTime);
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->press(); }, "pressing on the row"));
    ASSERT_TRUE(input_->move(name_x(right) + 40, y));
    ASSERT_TRUE(eventually([&] {
      return XGetSelectionOwner(d(), XInternAtom(d(), "XdndSelection", False)) == window_;
    })) << "the drag never began";
    ASSERT_TRUE(input_->move(right ? kWidth / 4 : kWidth * 3 / 4, kHeight / 2));
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->release(); }, "dropping it"));
  }

  // Each character of an ASCII text as xdotool names its key.
  static std::vector<std::string> key_names(const std::string& text) {
    std::vector<std::string> out;
    for (char ch : text) out.push_back(ch == ' ' ? "space" : ch == '.' ? "period" : std::string(1, ch));
    return out;
  }

  // Types into the focused name field of a dialog (over the whole proposed
  // name, or before it) and confirms.
  void name_and_confirm(const std::string& name, bool before_proposed) {
    if (before_proposed) {
      ASSERT_NO_FATAL_FAILURE(key("Home"));
    } else {
      ASSERT_NO_FATAL_FAILURE(held({"ctrl", "a"}));
    }
    ASSERT_NO_FATAL_FAILURE(type_keys(name));
    ASSERT_NO_FATAL_FAILURE(held({"Return"}));
  }
  void type_keys(const std::string& text) {
    for (const std::string& k : key_names(text))
      ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->key(k); }, "typing " + k, qme2e::kStepLimit, 100ms));
  }

  // The entry's menu (a right click on its row), then its last line, which
  // is always "Properties".
  void open_properties(bool right, const std::string& in, const std::string& name) {
    const int y = row_y(right, in, name);
    ASSERT_GE(y, 0) << name << " is not in the listing";
    ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->click(name_x(right), y, 3); }, "the entry's menu"));
    // The menu's box, by its border (drawn in the separator colour): the
    // left edge is met right of the pointer, the top and bottom edges are the
    // rows whose border runs from that edge inwards (a separator inside the
    // menu leaves the padding next to the edge in the fill).
    const int x = name_x(right);
    auto border = [&](int px, int py) { return shot_->at(px, py) == kSeparator; };
    int left = -1;
    for (int px = x - 4; px < x + 24 && left < 0; ++px)
      if (border(px, y + 8) && border(px, y + 16)) left = px;
    ASSERT_GE(left, 0) << "no menu";
    auto edge_row = [&](int row) { return border(left + 2, row) && border(left + 40, row); };
    int top = y + 8, bottom = y + 8;
    while (top > 0 && !edge_row(top)) --top;
    while (bottom < kHeight - 1 && !edge_row(bottom)) ++bottom;
    Box menu{left + 1, top + 1, left + 199, bottom - 1};
    ASSERT_FALSE(menu.empty()) << "no menu";
    const auto lines = qme2e::bright_bands(*shot_, kSidebarText, menu);
    ASSERT_FALSE(lines.empty()) << "an empty menu";
    // Then away from the rows: no tooltip over the window.
    ASSERT_NO_FATAL_FAILURE(then_see([&] {
      return input_->click(menu.x0 + 60, (lines.back().first + lines.back().second) / 2) &&
             input_->move(kWidth - 4, kHeight - 4);
    }, "Properties"));
  }

  // What the Properties window says below the entry's path (files, folders,
  // size), as drawn: the lines between the separator under the path and the
  // one above the Close button, from the separators' left end (the window's
  // width follows its path, so the button's place does too). Closes it.
  void properties_lines(qme2e::Shot& lines) {
    const Box close = qme2e::filled_box(*shot_, kAccent, 15, 14, qme2e::centred_dialog_area(*shot_));
    ASSERT_FALSE(close.empty()) << "no Properties window";
    auto separator = [&](int row) {
      for (int x = close.x0; x < close.x0 + 150; ++x)
        if (shot_->at(x, row) != kSeparator) return false;
      return true;
    };
    std::vector<int> found;
    for (int row = close.y0 - 1; row > 0 && found.size() < 2; --row)
      if (separator(row) && (found.empty() || found.back() != row + 1)) found.push_back(row);
    ASSERT_EQ(found.size(), 2u) << "no separators in the Properties window";
    int left = close.x0;
    while (left > 0 && shot_->at(left - 1, found[1]) == kSeparator) --left;
    lines.width = 300;
    lines.height = found[0] - found[1] - 1;
    lines.pixels.clear();
    for (int row = found[1] + 1; row < found[0]; ++row)
      for (int x = left; x < left + lines.width; ++x) lines.pixels.push_back(shot_->at(x, row));
    ASSERT_NO_FATAL_FAILURE(click_box(close, "the Close button"));
  }

  // Properties counts from the tab's listing: the same entry (the file the
  // first cell copied, a folder on both sides) in the local pane beside it
  // must read the same.
  void check_properties(const Cell& c, const Place& other) {
    qme2e::Shot here, there;
    ASSERT_NO_FATAL_FAILURE(properties_lines(here));
    const std::string name = own_name(c.pick[0]);
    ASSERT_TRUE(other.kind == Kind::Local && other.tree().contains(name)) << "nothing to compare with";
    ASSERT_NO_FATAL_FAILURE(open_properties(!c.from_right, "", name));
    ASSERT_NO_FATAL_FAILURE(properties_lines(there));
    right_active_ = !c.from_right;
    // The two windows may sit half a pixel apart: the blending of a glyph's
    // edge then differs by a unit or two, a different text by far more.
    auto same_text = [](const qme2e::Shot& a, const qme2e::Shot& b) {
      if (a.width != b.width || a.height != b.height) return false;
      for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
          if (std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)) > 16) return false;
      return true;
    };
    if (same_text(here, there)) return;
    ADD_FAILURE() << "the Properties of " << name << " read otherwise than in the local pane";
    qme2e::save_ppm(here, fs::path(QM_TEST_TMP) / ("table-" + group_name(GetParam()) + "-properties-here.ppm"));
    qme2e::save_ppm(there, fs::path(QM_TEST_TMP) / ("table-" + group_name(GetParam()) + "-properties-there.ppm"));
  }

  // The quick preview window: a text shows in a large text field that
  // fills the window; the "not available" line leaves the window's own fill.
  // Escape closes it.
  void check_quick_preview(bool text) {
    auto field = [&] { return qme2e::filled_box(*shot_, kTextField, 400, 200); };
    auto bare_window = [&] { return qme2e::filled_box(*shot_, kPanel, 500, 300); };
    if (text) {
      EXPECT_FALSE(field().empty()) << "no text in the preview";
    } else {
      EXPECT_FALSE(bare_window().empty()) << "no preview window, or not an empty one";
      EXPECT_TRUE(field().empty()) << "a text where \"not available\" belongs";
    }
    ASSERT_NO_FATAL_FAILURE(key("Escape"));
    EXPECT_TRUE(field().empty() && bare_window().empty()) << "the preview stayed open";
  }

  // Enter on a file hands the default application the file itself (local)
  // or a copy of it in the program's temporary folder, with the entry's bytes.
  void check_opened(const Cell& c, const Place& source, const Tree& before, size_t opened_before) {
    ASSERT_TRUE(eventually([&] { return opened_paths().size() > opened_before; }))
        << "nothing was handed to the default application";
    const std::vector<std::string> opened = opened_paths();
    EXPECT_EQ(opened.size(), opened_before + 1) << "opened more than once";
    const fs::path path = opened[opened_before];
    const std::string bytes = qmtest::read_file(opened_list().string() + "-" + std::to_string(opened_before));
    EXPECT_EQ("F:" + bytes, before.at(c.pick[0])) << path;
    if (source.kind == Kind::Local) {
      EXPECT_EQ(path, source.disk / c.pick[0]);
    } else {
      // A copy of its own, named after the entry, in the program's private temporary folder.
      EXPECT_EQ(path.filename().string(), own_name(c.pick[0]));
      EXPECT_TRUE(path.string().starts_with((home_.root() / "").string())) << path;
      EXPECT_NE(path.string().find("/quillmoor_open/"), std::string::npos) << path;
    }
  }

  void run_cell(const Cell& c) {
    SCOPED_TRACE(c.label());
    Place& source = c.from_right ? right_ : left_;
    Place& destination = c.from_right ? left_ : right_;
    const Tree src = source.tree(), dst = destination.tree();
    auto [want_src, want_dst] = expected_after(c, src, dst);
    if (c.command == Command::Undo) {
      // Back to what both held before the cell before.
      want_src = c.from_right ? before_last_.second : before_last_.first;
      want_dst = c.from_right ? before_last_.first : before_last_.second;
    }
    before_last_ = {left_.tree(), right_.tree()};
    auto landed = [&] { return source.tree() == want_src && destination.tree() == want_dst; };
    const size_t started = log_count("Demarrage operation"), ended = log_count("Operation terminee");
    const size_t refused = log_count(c.refusal.empty() ? std::string("\x01") : c.refusal);
    const size_t opened_before = opened_paths().size();
    if (!c.in.empty()) {
      ASSERT_NO_FATAL_FAILURE(click_entry(c.from_right, "", c.in));
      ASSERT_NO_FATAL_FAILURE(key("Return"));
    }
    if (c.pick.empty()) {
      ASSERT_NO_FATAL_FAILURE(activate(c.from_right));
      if (c.command != Command::Undo && c.command != Command::NewFolder && c.command != Command::NewFile &&
          c.command != Command::NewFilePalette) {
        ASSERT_NO_FATAL_FAILURE(held({"ctrl", "a"}));
      }
    } else if (c.command == Command::Drag) {
      ASSERT_NO_FATAL_FAILURE(drag_to_the_other_pane(c.from_right, c.in, own_name(c.pick[0])));
    } else {
      ASSERT_NO_FATAL_FAILURE(click_entry(c.from_right, c.in, own_name(c.pick[0])));
    }
    if (!c.appears.empty()) {
      // Servers are not watched: the tab still shows the folder without it.
      const fs::path made = source.disk / c.in / c.appears;
      qmtest::write_file(made, kMadeElsewhere);
      qme2e::hand_over(*servers_, made);
    }
    bool queued = false;
    switch (c.command) {
      case Command::Copy:
        if (c.taken) {
          // The window draws on while a job waits for its answer: frames, not quiet.
          frames_->forget();
          ASSERT_TRUE(input_->key("F5"));
          ASSERT_TRUE(frames_->drawn_then_quiet(0ms, qme2e::kStepLimit)) << "F5: the window drew nothing";
        } else {
          ASSERT_NO_FATAL_FAILURE(key("F5"));
        }
        queued = true;
        break;
      case Command::Move: ASSERT_NO_FATAL_FAILURE(key("F6")); queued = true; break;
      case Command::Rename: ASSERT_NO_FATAL_FAILURE(key("F2")); break;
      case Command::RenameTo:
        ASSERT_NO_FATAL_FAILURE(key("F2"));
        ASSERT_NO_FATAL_FAILURE(name_and_confirm(c.new_name, false));
        break;
      case Command::NewFolder:
        ASSERT_NO_FATAL_FAILURE(key("F7"));
        // A refused name is refused once it is confirmed.
        if (!c.refusal.empty()) {
          ASSERT_NO_FATAL_FAILURE(name_and_confirm(c.new_name, false));
        }
        break;
      case Command::Delete: ASSERT_NO_FATAL_FAILURE(key("Delete")); queued = true; break;
      case Command::DeleteForGood: ASSERT_NO_FATAL_FAILURE(held({"shift", "Delete"})); queued = true; break;
      case Command::Undo: ASSERT_NO_FATAL_FAILURE(held({"ctrl", "z"})); break;
      case Command::BatchRename: ASSERT_NO_FATAL_FAILURE(held({"ctrl", "m"})); break;
      case Command::Drag: queued = true; break;  // dropped in drag_to_the_other_pane
      case Command::Edit: ASSERT_NO_FATAL_FAILURE(key("F4")); break;
      case Command::Paste:
        ASSERT_NO_FATAL_FAILURE(held({"ctrl", "c"}));
        ASSERT_NO_FATAL_FAILURE(activate(!c.from_right));
        ASSERT_NO_FATAL_FAILURE(held({"ctrl", "v"}));
        queued = c.refusal.empty();
        break;
      case Command::Open: ASSERT_NO_FATAL_FAILURE(key("Return")); break;
      case Command::View: ASSERT_NO_FATAL_FAILURE(key("F3")); break;
      case Command::NewFile: ASSERT_NO_FATAL_FAILURE(held({"shift", "F4"})); break;
      case Command::NewFilePalette:
        ASSERT_NO_FATAL_FAILURE(held({"ctrl", "k"}));
        ASSERT_NO_FATAL_FAILURE(type_keys("new fi"));  // "New file" alone
        ASSERT_NO_FATAL_FAILURE(held({"Return"}));
        break;
      case Command::Properties: ASSERT_NO_FATAL_FAILURE(open_properties(c.from_right, c.in, own_name(c.pick[0]))); break;
      case Command::ClipboardCopy: ASSERT_NO_FATAL_FAILURE(held({"ctrl", "c"})); break;
      case Command::ClipboardCut: ASSERT_NO_FATAL_FAILURE(held({"ctrl", "x"})); break;
      case Command::Compress:
        // The path toolbar's "Compress selection to ZIP" button.
        ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->click(name_x(c.from_right) + 345, kToolbarY); }, "Compress"));
        queued = c.refusal.empty();
        break;
    }
    if (!c.refusal.empty()) {
      ASSERT_TRUE(eventually([&] { return log_count(c.refusal) > refused; }))
          << "no refusal \"" << c.refusal << "\"";
      if (c.refusal.starts_with(kStatusShown)) {
        // Only the status line: no dialog to close.
        EXPECT_TRUE(qme2e::filled_box(*shot_, kAccent, 15, 14, qme2e::centred_dialog_area(*shot_)).empty()) << "a dialog opened";
      } else {
        ASSERT_NO_FATAL_FAILURE(click_box(kAccent, 15, 14, "the OK button"));
      }
      queued = false;
    } else if (c.command == Command::Rename || c.command == Command::NewFolder ||
               c.command == Command::NewFilePalette) {
      ASSERT_NO_FATAL_FAILURE(name_and_confirm(c.new_name, c.command == Command::Rename));
    } else if (c.command == Command::NewFile) {
      // The proposed name, then the editor opens on the new file: Escape closes it.
      ASSERT_NO_FATAL_FAILURE(held({"Return"}));
      ASSERT_TRUE(eventually(landed)) << "no new file";
      EXPECT_FALSE(qme2e::filled_box(*shot_, kPanel, 500, 300).empty()) << "no editor";
      // Nothing typed, nothing to save: Escape closes it at once.
      ASSERT_NO_FATAL_FAILURE(key("Escape"));
      EXPECT_TRUE(qme2e::filled_box(*shot_, kPanel, 500, 300).empty()) << "the editor asks to save what it was not given";
    } else if (c.command == Command::View) {
      ASSERT_NO_FATAL_FAILURE(check_quick_preview(c.new_name == kPreviewText));
    } else if (c.command == Command::Properties) {
      ASSERT_NO_FATAL_FAILURE(check_properties(c, destination));
    } else if (c.command == Command::Open) {
      ASSERT_NO_FATAL_FAILURE(check_opened(c, source, src, opened_before));
    } else if (c.command == Command::Delete || c.command == Command::DeleteForGood) {
      ASSERT_NO_FATAL_FAILURE(click_box(kDanger, 30, 20, "the delete button"));
    } else if (c.command == Command::Drag && !qme2e::is_server(destination.kind)) {
      // Between two local folders of one volume the drop asks: Copy.
      ASSERT_NO_FATAL_FAILURE(click_box(kAccent, 30, 20, "the Copy button"));
    }
    if (c.command == Command::Edit && c.refusal.empty()) {
      // The editor opens with the caret at the start; Ctrl+S saves (and
      // sends a server's file back), Escape closes.
      ASSERT_NO_FATAL_FAILURE(then_see([&] { return input_->type(kTypedInEditor); }, "typing in the editor"));
      ASSERT_NO_FATAL_FAILURE(held({"ctrl", "s"}));
      eventually(landed);
      ASSERT_NO_FATAL_FAILURE(key("Escape"));
    }
    if (c.command == Command::Undo) {
      // Undoing a rename is done at once; undoing a copy, move or deletion is a job.
      eventually(landed);
      queued = log_count("Demarrage operation") > started;
    }
    if (queued && c.command == Command::Drag) {
      ASSERT_TRUE(eventually([&] { return log_count("Demarrage operation") > started; })) << "nothing was queued";
    }
    if (queued && c.taken) {
      ASSERT_NO_FATAL_FAILURE(answer_replace_all());
    }
    if (queued) {
      ASSERT_TRUE(eventually([&] { return log_count("Operation terminee") > ended; })) << "the job never ended";
      EXPECT_EQ(log_count("Operation terminee avec"), 0u) << "the job reported errors";
      EXPECT_EQ(log_count("Demarrage operation"), started + 1) << "one key press started more than one job";
    } else {
      EXPECT_EQ(log_count("Demarrage operation"), started) << "a job was queued";
    }
    eventually(landed);
    EXPECT_EQ(diff(want_src, source.tree()), "") << "in the source (" << qme2e::kind_name(source.kind) << ")";
    EXPECT_EQ(diff(want_dst, destination.tree()), "")
        << "in the destination (" << qme2e::kind_name(destination.kind) << ")";
    if (qme2e::is_archive(left_.kind) || qme2e::is_archive(right_.kind)) {
      const Place& a = qme2e::is_archive(left_.kind) ? left_ : right_;
      EXPECT_EQ(qmtest::read_file(a.archive), a.archive_bytes) << a.archive_listing();
    }
    // back to the tab's root
    if (c.command == Command::Compress && c.refusal.empty()) {
      EXPECT_EQ(zip_contents(made_zip()), expected_zip(c, src));
    }
    if (!c.in.empty()) {
      ASSERT_NO_FATAL_FAILURE(key("Left"));
    }
  }

  fs::path made_zip() const { return home_.root() / "made.zip"; }
  fs::path opened_list() const { return home_.root() / "opened.txt"; }
  std::vector<std::string> opened_paths() const {
    std::vector<std::string> out;
    std::istringstream in(qmtest::read_file(opened_list()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // name -> bytes ("/" ending a folder's name, with no bytes) of a ZIP, read by unzip.
  static std::map<std::string, std::string> zip_contents(const fs::path& zip) {
    std::map<std::string, std::string> out;
    const std::string unzip = qmtest::find_program("unzip").value_or("unzip").string();
    std::istringstream names(qmtest::run_program({unzip, "-Z1", zip.string()}).output);
    for (std::string name; std::getline(names, name);)
      out[name] = name.ends_with("/") ? "" : qmtest::run_program({unzip, "-p", zip.string(), name}).output;
    return out;
  }
  // The picked entries with everything below them, named from the tab's folder.
  static std::map<std::string, std::string> expected_zip(const Cell& c, const Tree& src) {
    std::map<std::string, std::string> out;
    for (const auto& [rel, what] : src)
      for (const std::string& p : c.pick)
        if (rel == p || rel.starts_with(p + "/")) {
          const std::string name = c.in.empty() ? rel : rel.substr(c.in.size() + 1);
          if (what == "D") out[name + "/"] = "";
          else out[name] = what.substr(2);
        }
    return out;
  }

  static inline std::unique_ptr<qme2e::Servers> servers_;
  qmtest::IsolatedHome home_;
  std::optional<qme2e::PrivateDisplay> x_;
  std::optional<qme2e::Spawned> program_;
  std::optional<qme2e::Input> input_;
  std::optional<qme2e::FrameWatch> frames_;
  std::optional<qme2e::Shot> shot_;
  Window window_ = 0;
  Place left_, right_;
  std::pair<Tree, Tree> before_last_;  // (left, right) before the last cell
  bool right_active_ = false;
  int steps_ = 0;
};

TEST_P(CommandTable, EveryCellLandsWhereItShould) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  if (IsSkipped()) return;
  for (const Cell& c : GetParam().cells) {
    ASSERT_NO_FATAL_FAILURE(run_cell(c));
    if (HasFailure()) break;
  }
}

using qme2e::kFile;
using qme2e::kFolder;
using qme2e::kInner;
using qme2e::kPlain;

// An archive beside a local folder: copying out is an extraction, the rest
// refused; nothing goes in.
Group archive_and_local(Kind k) {
  return {k, Kind::Local,
          {{Command::Copy, {kFile}, "", ""},
           {Command::Copy, {kFolder}, "", ""},
           {Command::Copy, {}, kFolder, ""},
           {Command::Copy, {}, "", ""},
           {Command::Move, {kFile}, "", kMoveMixed},
           {Command::Rename, {kFile}, "", kArchiveReadOnly},
           {Command::NewFolder, {}, "", kArchiveReadOnly},
           {Command::Delete, {kFile}, "", kArchiveReadOnly},
           {Command::DeleteForGood, {kFolder}, "", kArchiveReadOnly},
           {Command::BatchRename, {kPlain}, "", kArchiveReadOnly},
           from_right({Command::Copy, {kFile}, "", kIntoArchive}),
           from_right({Command::Move, {kFolder}, "", kIntoArchive}),
           from_right({Command::Drag, {kPlain}, "", kIntoArchive}),
           from_right({Command::Paste, {kFile}, "", kClipboard}),
           {Command::Compress, {kFolder}, "", kLocalOnly}}};
}

// A server beside a local folder: downloads, uploads, and work in place.
Group server_and_local(Kind k) {
  return {k, Kind::Local,
          {{Command::Copy, {kFile}, "", ""},
           // The file the cell before brought is asked about; replaced, it keeps its bytes.
           {Command::Copy, {}, "", "", "", false, true},
           {Command::Move, {kFile}, "", kMoveMixed},
           {Command::Rename, {kFolder + "/" + kInner}, kFolder, "", kRenamePrefix},
           {Command::Rename, {kFolder}, "", "", kRenamePrefix},
           // ".." would name the entry's parent: nothing may reach the server.
           {Command::RenameTo, {kPlain}, "", "Invalid argument (os error 22)", ".."},
           // A rename never replaces another entry, whatever the server would allow.
           {Command::RenameTo, {kFile}, "", "Cannot rename - Already exists on the server: ", kPlain},
           // Nor one another program made since the listing: the server is asked.
           {Command::RenameTo, {kFile}, "", "Cannot rename - Already exists on the server: ", "race.txt", false, false,
            "race.txt"},
           {Command::NewFolder, {}, "", "", kNewFolder},
           // A folder never takes a listed name, even where the server's mkdir would say yes (rclone).
           {Command::NewFolder, {}, "", "Cannot create folder - Already exists on the server: ", kPlain},
           {Command::BatchRename, {kPlain}, "", kLocalOnly},
           {Command::Edit, {kPlain}, "", ""},
           {Command::Delete, {kPlain}, "", ""},
           {Command::DeleteForGood, {kRenamePrefix + kFolder}, "", ""},
           from_right({Command::Copy, {kFile}, "", ""}),
           from_right({Command::Copy, {kFolder}, "", ""}),
           from_right({Command::Move, {kPlain}, "", kMoveMixed}),
           from_right({Command::Drag, {kPlain}, "", ""}),
           from_right({Command::Paste, {kFile}, "", kClipboard}),
           {Command::Compress, {kFile}, "", kLocalOnly}}};
}

// Looking at a file of a server or archive tab, beside a local folder that
// holds a copy of it (the group's first cell): opening hands the default
// application a local copy, F3 has no file to read, Properties reads as for
// the copy; new files and the clipboard are refused.
Group and_looking(Group g, const std::string& shift_f4_refusal, const std::string& palette_refusal) {
  const std::vector<Cell> rows = {{Command::Open, {kFile}, "", ""},
                                  {Command::View, {kFile}, "", "", kPreviewUnavailable},
                                  {Command::NewFile, {}, "", shift_f4_refusal},
                                  {Command::NewFilePalette, {}, "", palette_refusal},
                                  {Command::Properties, {kFile}, "", ""},
                                  {Command::ClipboardCopy, {kFile}, "", kClipboardStatus},
                                  {Command::ClipboardCut, {kFile}, "", kClipboardStatus}};
  g.cells.insert(g.cells.end(), rows.begin(), rows.end());
  return g;
}


// The right's folder, once moved into the left one.
const std::string kMovedIn = qme2e::kRightPrefix + kFolder;

const Group kGroups[] = {
    and_looking(archive_and_local(Kind::Zip), kArchiveReadOnly, kArchiveReadOnly),
    and_looking(archive_and_local(Kind::SevenZip), kArchiveReadOnly, kArchiveReadOnly),
    and_looking(server_and_local(Kind::Ftp), kNewFileStatus, kLocalOnly),
    and_looking(server_and_local(Kind::SftpRclone), kNewFileStatus, kLocalOnly),
    and_looking(server_and_local(Kind::SftpSshd), kNewFileStatus, kLocalOnly),
    and_looking(server_and_local(Kind::WebDav), kNewFileStatus, kLocalOnly),
    and_looking(server_and_local(Kind::WebDavApache), kNewFileStatus, kLocalOnly),
    {Kind::Local, Kind::Local,
     {{Command::Copy, {kFile}, "", ""},
      {Command::Copy, {}, kFolder, ""},
      {Command::Rename, {kFolder + "/" + kInner}, kFolder, "", kRenamePrefix},
      {Command::Undo, {}, "", ""},
      {Command::Edit, {kPlain}, "", ""},
      {Command::NewFolder, {}, "", "", kNewFolder},
      {Command::Move, {kPlain}, "", ""},
      {Command::Delete, {kFile}, "", ""},
      {Command::Undo, {}, "", ""},
      {Command::Drag, {kFolder}, "", ""},
      {Command::Compress, {kFolder}, "", ""},
      {Command::Paste, {kNewFolder}, "", ""},
      {Command::DeleteForGood, {kFolder}, "", ""},
      from_right({Command::Move, {kFolder}, "", ""}),
      // What the left folder holds by now: the file, "new folder" and the right's folder.
      {Command::Open, {kFile}, "", ""},
      {Command::View, {kMovedIn + "/" + kInner}, kMovedIn, "", kPreviewText},
      {Command::View, {kFile}, "", "", kPreviewUnavailable},  // its bytes are not UTF-8
      {Command::NewFile, {}, "", ""},
      {Command::NewFilePalette, {}, "", "", kNewFileTyped},
      {Command::Properties, {kNewFolder}, "", ""}}},
    // Nothing goes straight between two servers, or a server and an archive.
    {Kind::Zip, Kind::Ftp,
     {{Command::Copy, {kFile}, "", kDirectCopy}, from_right({Command::Copy, {kFile}, "", kDirectCopy})}},
    {Kind::Ftp, Kind::WebDav,
     {{Command::Copy, {kFolder}, "", kDirectCopy}, from_right({Command::Move, {kFile}, "", kDirectCopy})}},
    {Kind::WebDavApache, Kind::SftpRclone,
     {{Command::Copy, {kFolder}, "", kDirectCopy}, from_right({Command::Move, {kFile}, "", kDirectCopy})}},
};

INSTANTIATE_TEST_SUITE_P(Tabs, CommandTable, ::testing::ValuesIn(kGroups),
                         [](const auto& info) { return group_name(info.param); });

}  // namespace
