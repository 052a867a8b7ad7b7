/*
 * Carries one search through its life in the window's state. The fields are checked and turned
 * into options, a job is started, and each poll drains the job's events into the results until the
 * closing event drops the job. Cancelling raises the flag shared with the worker but keeps the
 * job, so later polls still take what it sends.
 */
#include "search/search_state.h"

#include <sys/stat.h>

#include "text/lang.h"
#include "text/utf8.h"
#include "text/trim.h"

namespace quillmoor {

namespace {

std::string trim_white(std::string_view text) { return std::string(trim_white_space(text)); }

}  // namespace

SearchState new_search_state(const fs::path& folder) {
  SearchState state;
  state.root = folder;
  state.folder_text = folder.native();  // the exact bytes: the field keeps what it cannot show
  return state;
}

void cancel_search(SearchState& state) {
  if (state.job) state.job->cancel->store(true);
  state.running = false;
}

std::optional<SearchStartError> start_search_from_fields(SearchState& state) {
  const std::string folder = trim_white(state.folder_text);
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return SearchStartError{tr("Search", "Recherche"),
                            "\"" + folder + "\"" + tr(" is not an accessible folder.", " n'est pas un dossier accessible.")};
  }
  SearchOptions options;
  options.root = folder;
  // A mask of white space alone counts as none, any other is passed on untrimmed; content is never
  // trimmed, so a search for spaces works.
  if (!trim_white(state.mask_text).empty()) options.name_mask = state.mask_text;
  if (!state.content_text.empty()) options.content = state.content_text;
  options.use_regex = state.use_regex;
  options.case_sensitive = state.case_sensitive;
  // A pattern the engine refuses is reported, never run as "find everything".
  if (auto error = search_pattern_error(options))
    return SearchStartError{tr("Search", "Recherche"),
                            tr("Invalid regular expression: ", "Expression reguliere invalide : ") + *error};
  // All checks have passed. The old job's receiver goes with it, so late events of the previous
  // search cannot land in the new results.
  if (state.job) state.job->cancel->store(true);
  state.job.reset();
  // Copied before the options are moved into the job.
  state.root = options.root;
  state.results.clear();
  state.files_examined = 0;
  state.running = true;
  state.job = start_search(std::move(options));
  return std::nullopt;
}

bool poll_search_state(SearchState& state) {
  while (state.job) {
    auto got = state.job->events.try_recv();
    if (!got) break;
    if (auto* hit = std::get_if<search_event::Hit>(&*got.value)) {
      state.results.push_back(std::move(hit->hit));
    } else if (auto* p = std::get_if<search_event::Progress>(&*got.value)) {
      state.files_examined = p->files_examined;
    } else {
      // Neither hit nor progress leaves the closing event; dropping the job here also ends the
      // loop.
      state.files_examined = std::get<search_event::Done>(*got.value).files_examined;
      state.running = false;
      state.job.reset();
    }
  }
  return state.running;
}

}  // namespace quillmoor
