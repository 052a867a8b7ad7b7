/*
 * Copies chosen files from one compared folder to the other, refusing a destination that no longer
 * matches what the comparison recorded. compare_sync_pair turns a row and its action into a
 * SyncPair; start_sync_copy_thread hands a list of them to a detached thread, where
 * sync_copy_worker runs sync_copy_one on each and reports through a channel. The order inside
 * sync_copy_one matters: paths are normalized, the source is checked, parent folders are made, the
 * destination is compared, and then the content is copied. One failed pair does not stop the rest.
 */
#include "compare/sync_copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "quillops/file_copy.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

std::string changed_text() {
  return tr("The destination changed since the comparison.", "La destination a change depuis la comparaison.");
}

// Creates the missing folders between the root and the destination's parent,
// refusing any link on the way.
std::expected<void, std::string> prepare_parents(const SyncPair& pair) {
  const fs::path rel = pair.destination.lexically_relative(pair.destination_root);
  // With root /b, the destination /b/x/f.txt gives x/f.txt, while /c gives ../c and is refused. An
  // empty result means no relative path exists, as between an absolute and a relative path.
  if (rel.empty() || rel == "." || *rel.begin() == "..")
    return std::unexpected(tr("The destination lies outside the compared folder.",
                              "La destination est hors du dossier compare."));
  fs::path at = pair.destination_root;
  const fs::path parent_rel = rel.parent_path();
  for (const fs::path& part : parent_rel) {
    at /= part;
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::unexpected(errno_text(errno));
      // EEXIST is tolerated because something else may create the entry after the first lstat; the
      // lstat below then tells whether it is a folder, a link or a file.
      if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
      if (::lstat(at.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    }
    if (S_ISLNK(st.st_mode))
      return std::unexpected(tr("A link stands in the destination's path; nothing is written through it.",
                                "Un lien se trouve sur le chemin de la destination ; rien n'est ecrit a travers."));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(errno_text(ENOTDIR));
  }
  return {};
}

// The destination must still be what the comparison saw.
std::expected<void, std::string> check_destination(const SyncPair& pair) {
  struct stat st;
  if (::lstat(pair.destination.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(errno_text(errno));
    if (pair.expected_destination) return std::unexpected(changed_text());
    return {};
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
  // lstat describes a link itself, so a link here fails S_ISREG and counts as a change, as does a
  // file that appeared where none was expected.
  if (!pair.expected_destination || !S_ISREG(st.st_mode)) return std::unexpected(changed_text());
  const CompareFileInfo now{static_cast<uint64_t>(st.st_size),
                            filetime_from_unix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec))};
  // The time takes part only when the comparison recorded one; the size is compared in either
  // case.
  if (now.size != pair.expected_destination->size ||
      (pair.expected_destination->modified && now.modified != pair.expected_destination->modified))
    return std::unexpected(changed_text());
  return {};
}

}  // namespace

std::optional<SyncPair> compare_sync_pair(const CompareRow& row, const fs::path& left_root,
                                          const fs::path& right_root) {
  switch (row.action) {
    case SyncAction::Nothing: return std::nullopt;
    // The side being written supplies both the root and the expected state, so row.right goes with
    // right_root.
    case SyncAction::ToRight: return SyncPair{left_root / row.path, right_root / row.path, right_root, row.right};
    case SyncAction::ToLeft: return SyncPair{right_root / row.path, left_root / row.path, left_root, row.left};
  }
  return std::nullopt;
}

std::expected<void, std::string> sync_copy_one(const SyncPair& given) {
  // Dots are resolved first: "sub/../../x" must not pass for a path inside.
  SyncPair pair = given;
  pair.destination = given.destination.lexically_normal();
  pair.destination_root = given.destination_root.lexically_normal();
  struct stat st;
  if (::lstat(pair.source.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(tr("The source is no longer a regular file.", "La source n'est plus un fichier ordinaire."));
  if (auto ready = prepare_parents(pair); !ready) return ready;
  if (auto same = check_destination(pair); !same) return same;
  // A hidden sibling takes the content and is renamed over the destination.
  quillops::CopyRequest request;
  request.replace = true;
  if (auto copied = quillops::copy_entry(pair.source, pair.destination, request); !copied)
    return std::unexpected(std::move(copied.error().message));
  return {};
}

void sync_copy_worker(const std::vector<SyncPair>& pairs, const quillops::Sender<SyncEvent>& events) {
  uint64_t copied = 0, failed = 0;
  for (const SyncPair& pair : pairs) {
    if (auto done = sync_copy_one(pair); done) {
      ++copied;
      // Progress counts successes only: with three pairs and the second failing, the events are
      // Progress{1,3}, Failed, Progress{2,3}, Done{2,1}.
      events.send(sync_event::Progress{copied, pairs.size()});
    } else {
      ++failed;
      events.send(sync_event::Failed{pair.source, done.error()});
    }
  }
  events.send(sync_event::Done{copied, failed});
}

quillops::Receiver<SyncEvent> start_sync_copy_thread(std::vector<SyncPair> pairs) {
  auto [sender, receiver] = quillops::channel<SyncEvent>();
  // The closure owns the pairs and the sender, because this function returns while the detached
  // thread may still be running.
  std::thread([pairs = std::move(pairs), sender = std::move(sender)] { sync_copy_worker(pairs, sender); }).detach();
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(receiver);
}

}  // namespace quillmoor
