// Opening an entry (Enter, a double click, the entry menu's Open): what it
// means for each kind of entry and location, and carrying it out. A folder
// is entered, a ZIP or 7z file of a local folder browses as a folder, a
// local Markdown file fills the quick preview, other files go to a viewer or
// the desktop's default program; files of servers and archives are copied
// to a private temporary folder first and the copy is opened.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "actions/action_failure.h"
#include "actions/temp_copies.h"
#include "panes/tab.h"

namespace quillmoor {

namespace fs = std::filesystem;

enum class TabLocation : uint8_t { Local, Archive, Remote };
TabLocation tab_location(const Tab& tab);

enum class OpenStep : uint8_t {
  EnterFolder,       // Tab::go_to
  BrowseArchive,     // the archive opens as a folder of the tab
  PreviewText,       // a Markdown file of a local folder: the quick preview
  OpenFile,          // a local file: viewer (with its siblings), else the default program
  DownloadThenOpen,  // a server file: copied, then the copy opened without siblings
  ExtractThenOpen,   // an archive entry: the same
};
// The first rule that fits, by location, kind and file name.
OpenStep open_step_for(TabLocation location, bool is_dir, std::string_view file_name);

// "md" in any case after the last '.', the '.' not the name's first character.
bool is_markdown_name(std::string_view file_name);

// What the application lends the opening: its viewers, the quick preview,
// the default program and its error dialog.
class OpenEntryHost {
 public:
  virtual ~OpenEntryHost() = default;
  // False, changing nothing, when no viewer of this build takes the file.
  virtual bool open_in_viewer(const fs::path& path, bool siblings) = 0;
  virtual void show_text_preview(const fs::path& path) = 0;
  virtual std::expected<void, std::string> open_with_default(const fs::path& path) = 0;
  virtual void report_error(std::string title, std::string detail) = 0;
};

struct OpenEntryContext {
  bool show_hidden = false;
  uint64_t& archive_counter;  // numbers each archive opened as a folder (taken, then advanced)
  const TempCopies* copies = nullptr;  // none: copies cannot be made (said when needed)
};

void open_entry(Tab& tab, const fs::path& path, bool is_dir, OpenEntryContext context, OpenEntryHost& host);

// A viewer, else the default program ("Cannot open" when it fails).
void open_file(const fs::path& path, bool siblings, OpenEntryHost& host);

// True when the tab now shows the entry; false, changing nothing, for an
// entry the tab does not open; the listing error of an archive that cannot
// be read. `next_archive_id` numbers the archives opened (taken and
// advanced).
std::expected<bool, std::string> open_entry_in_tab(Tab& tab, const fs::path& path, bool is_dir, bool show_hidden,
                                                   uint64_t& next_archive_id);

}  // namespace quillmoor
