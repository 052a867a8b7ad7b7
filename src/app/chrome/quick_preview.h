// The quick-preview window's content (header, Edit and close buttons, the
// preview itself) and the hover preview of pane rows, with the date text the
// details table shares.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "entries/entry_icons.h"
#include "entries/entry_time.h"
#include "entries/file_entry.h"
#include "chrome/quick_preview_content.h"

namespace quillmoor {

class ThumbLoader;


// What the window's buttons asked for this frame.
struct PreviewPanelReport {
  bool close = false;
  bool edit = false;
};

// The window's content. `edit_offered` is true exactly for a Text preview.
// `thumbs` loads Image previews (none: they show as failed). `shown`, when
// given, receives the buttons and texts drawn (tests find them there).
void preview_panel(const ThemePalette& p, std::string_view icon, std::string_view title,
                   const std::optional<std::string>& size_text, PreviewPanelReport& report, bool edit_offered,
                   const QuickPreview& state, ThumbLoader* thumbs, ShownControls* shown = nullptr);
void preview_header(const ThemePalette& p, std::string_view icon, std::string_view title,
                    const std::optional<std::string>& size_text, PreviewPanelReport& report, bool edit_offered,
                    ShownControls* shown);
void preview_header_buttons(const ThemePalette& p, PreviewPanelReport& report, bool edit_offered,
                            ShownControls* shown);

// The hover tooltip's content for a file row (call between Begin/EndTooltip).
void hover_preview(PreviewCache& cache, const FileEntry& entry, ThumbLoader* thumbs, ShownControls* shown = nullptr);
void preview_body(const FileEntry& entry, const PreviewContent& content, ThumbLoader* thumbs,
                  ShownControls* shown = nullptr);

// The last line of the hover preview: the size, then "  -  " and the
// modification time when it is known.
std::string hover_size_line(uint64_t size, std::optional<FileTime> modified);

// The largest size of `picture`'s proportions that fits in `area`.
ImVec2 fit_picture(ImVec2 picture, ImVec2 area);

}  // namespace quillmoor
