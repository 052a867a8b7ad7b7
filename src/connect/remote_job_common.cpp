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
  progress.send(quillops::progress::Finished{0, 1});
  return nullptr;
}

TransferResult ticking_transfer(const quillops::Sender<OpProgress>& progress, const fs::path& label,
                                const TransferCounts& counts,
                                const std::function<TransferResult(const ByteCounter&)>& transfer) {
  ByteCounter bytes = make_byte_counter();
  ScopedTicker ticker(TickerState{progress, label, nullptr, bytes, counts.bytes_done, counts.files_done,
                                  counts.files_total, counts.bytes_total});
  TransferResult result = transfer(bytes);
  ticker.stop();
  return result;
}

TransferCounts announce_plan(const std::vector<TransferItem>& plan,
                             const quillops::Sender<quillops::OpProgress>& progress) {
  TransferCounts counts;
  for (const TransferItem& item : plan)
    if (!item.is_dir) {
      ++counts.files_total;
      counts.bytes_total += item.size;
    }
  progress.send(quillops::progress::Started{counts.files_total, counts.bytes_total});
  return counts;
}

}  // namespace quillmoor
