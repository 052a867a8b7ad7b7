// Stand-ins for the library's move-back and restore workers, on real threads
// and real channels, following the contract in undo.h; and a frame loop that
// drains the queue and settles the journal until a condition holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "queue/journal.h"
#include "queue/operations_queue.h"
#include "queue/undo.h"

namespace qmtest {

quillops::OperationHandle start_fake_move_back(quillmoor::MoveBackJob job);
// Each entry's `id` is where the fake bin keeps the item.
quillops::OperationHandle start_fake_restore(std::vector<quillops::RecycleBinEntry> entries);

// Runs frames until `done` holds (or 10 s pass); the statuses set meanwhile.
std::vector<std::string> run_frames(quillmoor::OperationsQueue& queue, quillmoor::Journal& journal,
                                    const std::function<bool()>& done);

}  // namespace qmtest
