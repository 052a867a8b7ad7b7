// What the forked copies of this process share: writing whole, the memory
// ceiling, the time limit and the look at a copy that sleeps on a lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quillmoor::platform::copy_process {

// What the copy has mapped privately already (its share of the parent), from
// /proc: the ceiling is counted from there. 0: unknown.
uint64_t data_bytes_now();
// The copy may take `memory` bytes beyond `base`; 0: no ceiling.
void apply_memory_ceiling(uint64_t base, uint64_t memory);

// The time limit counts the copy's own processor time: a copy that only waits
// for its turn on a busy machine is not a runaway. A copy that serves many
// requests gets `time` more from what it has used so far.
void extend_cpu_limit(std::chrono::milliseconds time);

// The copy waits on a lock, asleep or spinning: the fork copied a lock that
// another thread of this process held at that moment (the allocator's, a
// library's), and with one thread in the copy nobody will ever release it.
bool blocked_on_a_lock(pid_t pid);

// Standard output and error go nowhere.
void silence_output();

// A fault in the copy ends the copy as the system ends it: the program's own
// crash handlers (crash report, log line) are not for the copy, whose end
// its owner sees and answers as a failure.
void default_fault_handlers();

}  // namespace quillmoor::platform::copy_process
