// One frame of the queue, as the app runs it and the tests replay it.
#pragma once

#include <string>
#include <vector>

#include "queue/journal.h"
#include "queue/operations_queue.h"

namespace quillmoor {

struct OperationsFrame {
  DrainResult drained;                // its finished jobs and undo ends already in the journal
  std::vector<std::string> statuses;  // what the settled undo jobs tell the user
};

// In this order: every started record's messages, the journal entries of the
// jobs that ended, scheduling when a job ended, the undo jobs settled, expiry.
// A job started here already finds the entries of those that ended.
OperationsFrame drain_operations(OperationsQueue& queue, Journal& journal);

}  // namespace quillmoor
