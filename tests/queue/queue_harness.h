// A queue with a fake clock, a captured log, and fake workers whose channel
// ends the test holds: it sends their messages and reads what they were told.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "queue/operations_frame.h"
#include "queue/operations_queue.h"
#include "quillops/operation.h"

namespace qmtest {

using namespace quillmoor;

class QueueHarness {
 public:
  QueueHarness() {
    queue.log = [this](QueueLogLevel level, std::string text) { logs.emplace_back(level, std::move(text)); };
    queue.clock = [this] { return now; };
  }
  QueueHarness(const QueueHarness&) = delete;
  QueueHarness& operator=(const QueueHarness&) = delete;

  OperationStarter starter(std::string name) {
    return [this, name] {
      auto [handle, ends] = quillops::make_operation_channels(name);
      workers.insert_or_assign(name, std::move(ends));
      started.push_back(name);
      return std::move(handle);
    };
  }

  uint64_t add(const std::string& label, std::vector<std::string> volumes,
               std::optional<UndoSeed> seed = std::nullopt, OperationKind kind = OperationKind::Copy) {
    return enqueue_operation(queue, kind, label, std::move(volumes), std::move(seed), starter(label));
  }

  QueuedOperation& op(uint64_t id) { return *find_operation(queue, id); }
  quillops::WorkerEnds& worker(const std::string& name) { return workers.at(name); }
  void send(const std::string& name, quillops::OpProgress message) { worker(name).progress.send(std::move(message)); }
  // The worker thread dies without its final message.
  void kill(const std::string& name) { workers.erase(name); }

  // Everything the queue sent to a worker so far.
  std::vector<quillops::OpControl> controls(const std::string& name) {
    std::vector<quillops::OpControl> out;
    while (auto m = worker(name).control.try_recv()) out.push_back(std::move(*m.value));
    return out;
  }

  size_t log_count(std::string_view prefix) const {
    size_t n = 0;
    for (const auto& [level, text] : logs) n += text.starts_with(prefix);
    return n;
  }

  OperationsQueue queue;
  Journal journal;  // where the frame puts the entries of the jobs that ended
  std::vector<std::pair<QueueLogLevel, std::string>> logs;
  Instant now = Instant{} + std::chrono::hours(1);
  std::map<std::string, quillops::WorkerEnds> workers;
  std::vector<std::string> started;
};

}  // namespace qmtest
