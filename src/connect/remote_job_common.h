// What the three remote jobs share: opening the job's own connection, and
// one file transfer with its progress ticker.
#pragma once

#include <vector>

#include "connect/remote_tree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "connect/connect_event.h"
#include "quillops/operation.h"
#include "remote/remote_model.h"

namespace quillmoor {

// Connects without questions. On failure sends ItemError(error_path,
// "Could not connect: " + text) and Finished(0, 1), and returns null.
std::unique_ptr<RemoteBackend> connect_for_job(const RemoteConnection& connection, const ConnectOptions& options,
                                               const quillops::Sender<quillops::OpProgress>& progress,
                                               const fs::path& error_path);

// The counts an upload or download reports while it runs its plan.
struct TransferCounts {
  uint64_t files_done = 0;
  uint64_t files_total = 0;
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
  uint64_t errors = 0;
};

// The totals of a planned upload or download, sent as its Started message.
TransferCounts announce_plan(const std::vector<TransferItem>& plan,
                             const quillops::Sender<quillops::OpProgress>& progress);

// A file whose destination name may be taken, settled as a local copy
// settles it: the job asks through its conflict question (naming `shown`),
// "all" answers hold for the rest of the job, and a new name is checked
// again. `name` becomes the name to write under.
enum class TargetDecision { Write, Skip, Cancel };
struct ConflictAnswers {
  bool overwrite_all = false;
  bool skip_all = false;
};
TargetDecision settle_target_name(std::string& name, const std::function<bool(const std::string&)>& taken,
                                  const std::function<fs::path(const std::string&)>& shown,
                                  ConflictAnswers& answers, const quillops::Sender<quillops::OpProgress>& progress,
                                  JobControl& control);

// Runs `transfer` with a fresh byte counter while a ticker reports it under
// `label`; the ticker has ended when this returns.
TransferResult ticking_transfer(const quillops::Sender<quillops::OpProgress>& progress, const fs::path& label,
                                const TransferCounts& counts,
                                const std::function<TransferResult(const ByteCounter&)>& transfer);

}  // namespace quillmoor
