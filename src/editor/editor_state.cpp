/*
 * Carries a document from opening through searching, replacing and saving to reloading. Opening
 * and reloading both decode the file and pass the result to fill_from_load, which separates the
 * editable text from the record of its form on disk; saving encodes the text with that record. The
 * stamp in disk is what a later save compares with the file to notice outside changes. Matches are
 * offsets into text, so code that changes the text must rebuild them, and positions meant for the
 * text widget are converted to characters first.
 */
#include "editor/editor_state.h"

#include <fmt/format.h>

#include <atomic>
#include <ctime>
#include <functional>

#include "text/lang.h"

namespace quillmoor {

namespace {

std::atomic<uint64_t> g_openings{0};

std::string stamp_time_text(int64_t ns) {
  std::time_t t = static_cast<std::time_t>(ns / 1000000000);
  // Division truncates towards zero, so times before 1970 need rounding down: -1.5 s becomes -1
  // and then -2.
  if (ns % 1000000000 < 0) --t;
  std::tm local{};
  if (!localtime_r(&t, &local)) return "?";
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                     local.tm_hour, local.tm_min);
}

// The caller must rule out a load error first, because the last branch takes whatever remains as
// binary.
void fill_from_load(EditorState& state, TextFileLoad&& load) {
  if (auto* text = std::get_if<TextLoaded>(&load)) {
    state.content = EditorContentKind::Text;
    // The loaded record is kept for its form; the text lives in the buffer only.
    state.text = std::move(text->decoded.text);
    // A moved-from string has an unspecified value, so it is cleared explicitly.
    text->decoded.text.clear();
    state.loaded = std::move(text->decoded);
    state.disk = text->stamp;
    state.has_disk_stamp = true;
  } else if (auto* big = std::get_if<TextTooLarge>(&load)) {
    state.content = EditorContentKind::TooLarge;
    state.too_large_size = big->size;
  } else {
    state.content = EditorContentKind::Binary;
  }
}

}  // namespace

void EditorState::recompute_matches() {
  matches = find_text_matches(text, find_query, case_sensitive, use_regex);
  current_match = 0;
}

std::optional<CharSelection> EditorState::next_match(bool forward) {
  const uint64_t n = matches.size();
  if (n == 0) return std::nullopt;
  // Adding n before subtracting keeps the unsigned value from wrapping below zero: with 3 matches,
  // stepping back from 0 gives (0 + 3 - 1) % 3 = 2.
  current_match = forward ? (current_match + 1) % n : (current_match + n - 1) % n;
  const TextMatch& m = matches[current_match];
  const uint64_t start = char_position(text, m.first);
  // The length is counted from the match's own start, which avoids walking the text before it
  // twice.
  return CharSelection{start, start + char_position(std::string_view(text).substr(m.first), m.second - m.first)};
}

bool EditorState::replace_current() {
  if (read_only || matches.empty()) return false;
  // The index is clamped in case it lies past the end of the list.
  const TextMatch m = matches[std::min<uint64_t>(current_match, matches.size() - 1)];
  text = replace_ranges(text, {m}, replace_text);
  modified = true;
  // The other ranges may have shifted with the replacement; rebuilding them also selects the first
  // match again.
  recompute_matches();
  return true;
}

bool EditorState::replace_all(std::string* previous) {
  if (read_only || matches.empty()) return false;
  // Built before text is moved into previous, since the ranges refer to the old text.
  std::string replaced = replace_ranges(text, matches, replace_text);
  if (previous) *previous = std::move(text);
  text = std::move(replaced);
  modified = true;
  recompute_matches();
  return true;
}

std::optional<uint64_t> editor_go_to_line(EditorState& state) {
  const auto offset = go_to_line_offset(state.text, state.goto_text);
  if (!offset) return std::nullopt;
  state.goto_open = false;
  // The offset counts bytes while the widget counts characters, so the two differ after any
  // non-ASCII text.
  return char_position(state.text, *offset);
}

uint64_t next_editor_text_id() {
  const uint64_t counter = ++g_openings;
  const uint64_t id = std::hash<std::string>{}("quillmoor_editor_text" + std::to_string(counter));
  return id == 0 ? 1 : id;
}

std::expected<EditorState, std::string> open_editor_state(const EditorOpenRequest& request) {
  EditorState state;
  state.text_id = next_editor_text_id();
  TextFileLoad load = decode_text_file(request.path);
  if (auto* error = std::get_if<TextLoadError>(&load)) return std::unexpected(error->message);
  state.path = request.path;
  state.file_name = request.file_name;
  state.folder_label = request.folder_label;
  fill_from_load(state, std::move(load));
  if (state.content == EditorContentKind::Text) {
    // The caller's reason takes precedence over the file's own attribute, and read_only merely
    // mirrors whether a reason exists.
    state.read_only_reason = request.read_only_reason;
    if (!state.read_only_reason && state.disk.read_only)
      state.read_only_reason = tr("read-only attribute (R)", "attribut lecture seule (R)");
    state.read_only = state.read_only_reason.has_value();
  } else {
    state.disk = {};
    state.has_disk_stamp = false;
  }
  return state;
}

std::expected<EditorSaveOutcome, std::string> save_editor_state(EditorState& state, bool overwrite) {
  if (state.content != EditorContentKind::Text || state.read_only || !state.loaded)
    return EditorSaveOutcome::NotApplicable;
  const auto now = read_file_stamp(state.path);
  // If the stamp cannot be read, the save ends here with nothing written.
  if (!now) return std::unexpected(now.error());
  // Size and write time must both match. Without a recorded stamp the file never counts as
  // unchanged, so a first plain save reports a conflict.
  const bool unchanged = state.has_disk_stamp && now->size == state.disk.size &&
                         now->modified_ns == state.disk.modified_ns;
  if (!overwrite && !state.disk_conflict && !unchanged) {
    const std::string opened_time = state.has_disk_stamp ? stamp_time_text(state.disk.modified_ns) : "?";
    const char* unit = tr(" B", " o");
    state.disk_conflict = DiskConflict{
        tr("opened at ", "ouvert a ") + opened_time + " - " + std::to_string(state.disk.size) + unit,
        tr("on disk at ", "sur le disque a ") + stamp_time_text(now->modified_ns) + " - " +
            std::to_string(now->size) + unit};
    return EditorSaveOutcome::Conflict;
  }
  const std::string bytes = encode_text_for_save(state.text, *state.loaded);
  if (auto saved = save_text_atomically(state.path, bytes); !saved) return std::unexpected(saved.error());
  // Recorded again after writing; otherwise the next save would take this one for an outside
  // change.
  if (const auto after = read_file_stamp(state.path)) {
    state.disk = *after;
    state.has_disk_stamp = true;
  } else {
    state.disk.size = bytes.size();
  }
  state.modified = false;
  state.disk_conflict.reset();
  state.status_note.reset();
  return EditorSaveOutcome::Saved;
}

std::expected<void, std::string> save_editor_state_as(EditorState& state, const fs::path& chosen) {
  if (state.content != EditorContentKind::Text || !state.loaded)
    return std::unexpected(std::string(tr("Nothing to save.", "Rien a enregistrer.")));
  const std::string bytes = encode_text_for_save(state.text, *state.loaded);
  if (!save_text_atomically(chosen, bytes))
    if (auto direct = write_file_in_place(chosen, bytes); !direct) return std::unexpected(direct.error());
  // The state switches to the new file only after the bytes are written, so the error returns
  // above leave it untouched.
  state.path = chosen;
  state.file_name = chosen.has_filename() ? chosen.filename().string() : std::string();
  state.folder_label = chosen.has_parent_path() ? chosen.parent_path().string() : std::string();
  state.read_only = false;
  state.read_only_reason.reset();
  state.modified = false;
  state.disk_conflict.reset();
  if (const auto after = read_file_stamp(chosen)) {
    state.disk = *after;
    state.has_disk_stamp = true;
  } else {
    state.disk = FileStamp{bytes.size(), 0, false};
    // With no stamp to compare, the next plain save raises the conflict instead of assuming the
    // file is unchanged.
    state.has_disk_stamp = false;
  }
  state.status_note = tr("saved under a new name", "enregistre sous un nouveau nom");
  return {};
}

bool remove_editor_read_only(EditorState& state) {
  if (!state.read_only || !remove_read_only_attribute(state.path)) return false;
  state.read_only = false;
  state.read_only_reason.reset();
  // Size and write time are left alone, so the next save still compares against the content that
  // was loaded.
  state.disk.read_only = false;
  return true;
}

std::expected<void, std::string> reload_editor_state(EditorState& state) {
  TextFileLoad load = decode_text_file(state.path);
  if (auto* error = std::get_if<TextLoadError>(&load)) return std::unexpected(error->message);
  // Reached only after decoding succeeded, so a failed reload keeps the edited text. Dropping the
  // record also makes both save functions refuse if the file is no longer text.
  state.loaded.reset();
  fill_from_load(state, std::move(load));
  if (state.content != EditorContentKind::Text) state.text.clear();
  state.modified = false;
  state.disk_conflict.reset();
  // The query survives a reload, but its old ranges belong to the discarded text.
  state.recompute_matches();
  return {};
}

}  // namespace quillmoor
