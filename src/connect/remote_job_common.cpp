/*
 * Holds the steps the transfer jobs have in common: connecting, announcing totals, settling a
 * taken name and running one transfer under a ticker. The jobs own the counts and the remembered
 * answers and pass them in, so an "all" answer lasts as long as the job's ConflictAnswers object.
 */
#include "connect/remote_job_common.h"

#include "connect/remote_connect.h"
#include "connect/transfer_ticker.h"
#include "text/lang.h"

namespace quillmoor {

using quillops::OpProgress;

std::unique_ptr<RemoteBackend> connect_for_job(const RemoteConnection& connection, const ConnectOptions& options,
                                               const quillops::Sender<OpProgress>& progress,
                                               const fs::path& error_path) {
  auto backend = connect_remote(connection, options);
  if (backend) return std::move(*backend);
  progress.send(quillops::progress::ItemError{error_path,
                                              tr("Could not connect: ", "Connexion impossible : ") + backend.error()});
  // This already closes the job for whoever reads the progress, so a caller that gets null just
  // returns and sends nothing more.
  progress.send(quillops::progress::Finished{0, 1});
  return nullptr;
}

TargetDecision settle_target_name(std::string& name, const std::function<bool(const std::string&)>& taken,
                                  const std::function<fs::path(const std::string&)>& shown,
                                  ConflictAnswers& answers, const quillops::Sender<OpProgress>& progress,
                                  JobControl& control) {
  namespace conflict = quillops::conflict;
  for (;;) {
    // Tested before the remembered answers, so after "skip all" a file whose name is free is still
    // written.
    if (!taken(name)) return TargetDecision::Write;
    if (answers.skip_all) return TargetDecision::Skip;
    if (answers.overwrite_all) return TargetDecision::Write;
    progress.send(quillops::progress::Conflict{shown(name)});
    for (;;) {
      std::optional<quillops::ConflictAnswer> answer;
      {
        // The lock covers only the wait for an answer and is released before the answer is acted
        // on.
        std::lock_guard guard(control.lock);
        answer = quillops::wait_conflict_answer(control.control);
      }
      // No answer at all is treated like Cancel, so nothing is overwritten without a reply.
      if (!answer || std::holds_alternative<conflict::Cancel>(*answer)) return TargetDecision::Cancel;
      if (std::holds_alternative<conflict::Overwrite>(*answer)) return TargetDecision::Write;
      if (std::holds_alternative<conflict::OverwriteAll>(*answer)) {
        answers.overwrite_all = true;
        return TargetDecision::Write;
      }
      if (std::holds_alternative<conflict::Skip>(*answer)) return TargetDecision::Skip;
      if (std::holds_alternative<conflict::SkipAll>(*answer)) {
        answers.skip_all = true;
        return TargetDecision::Skip;
      }
      // Rename is the only kind left here. std::get throws on any other, so a new kind of answer
      // needs its own test above.
      const std::string& wanted = std::get<conflict::Rename>(*answer).new_name;
      // Never a name that would land outside the folder.
      if (downloadable_name(wanted)) {
        name = wanted;
        break;  // the new name may be taken too
      }
      // Asks again about the unchanged name. A wish for "a:b" comes back here, while a valid
      // "b.txt" leaves the inner loop and is tested like the first name.
      progress.send(quillops::progress::Conflict{shown(name)});
    }
  }
}

TransferResult ticking_transfer(const quillops::Sender<OpProgress>& progress, const fs::path& label,
                                const TransferCounts& counts,
                                const std::function<TransferResult(const ByteCounter&)>& transfer) {
  ByteCounter bytes = make_byte_counter();
  ScopedTicker ticker(TickerState{progress, label, nullptr, bytes, counts.bytes_done, counts.files_done,
                                  counts.files_total, counts.bytes_total});
  TransferResult result = transfer(bytes);
  // Stopped before returning so that no tick can follow the message the caller sends about this
  // file's outcome.
  ticker.stop();
  return result;
}

TransferCounts announce_plan(const std::vector<TransferItem>& plan,
                             const quillops::Sender<quillops::OpProgress>& progress) {
  TransferCounts counts;
  for (const TransferItem& item : plan)
    if (!item.is_dir) {
      // Folders are left out, refused entries count as files of size 0: a folder, files of 100 and
      // 50 bytes and a refused link give 3 files and 150 bytes.
      ++counts.files_total;
      counts.bytes_total += item.size;
    }
  progress.send(quillops::progress::Started{counts.files_total, counts.bytes_total});
  return counts;
}

}  // namespace quillmoor
