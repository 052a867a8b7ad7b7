// Waiting in tests: for a condition, for a thread to block, for a worker to
// be inside a file. Every wait has a limit, and the caller fails the test
// when it is reached (the limits are generous: a loaded machine is slow, a
// fault is a wait that never ends).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/types.h>

namespace qmtest {

using namespace std::chrono_literals;

// Two minutes: a machine running other builds beside the suite gives a
// test a fraction of a core, and a sanitizer build is slow already.
inline constexpr std::chrono::milliseconds kWaitLimit = 120s;

// Polls `done` until it holds; false when the limit passed first.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

// The calling thread's id, as /proc/self/task names it.
pid_t current_thread_id();

// Waits until the thread is asleep in the kernel (blocked on a lock, a
// condition or a read); false when it never blocked within the limit.
bool wait_until_blocked(pid_t thread, std::chrono::milliseconds limit = kWaitLimit);

// Waits until this process holds `file` open and has read past its start.
bool wait_until_reading(const std::filesystem::path& file, std::chrono::milliseconds limit = kWaitLimit);

// Runs `call` on a thread and waits for it to return. When it has not
// returned within the limit, `unblock` runs (it must make the call return)
// and the answer is false.
bool returns_within(const std::function<void()>& call, const std::function<void()>& unblock,
                    std::chrono::milliseconds limit = kWaitLimit);

// Opens and closes a writer of the FIFO: a reader blocked in open() returns
// (and then reads the end of the data).
void open_fifo_writer(const std::filesystem::path& fifo);

}  // namespace qmtest
