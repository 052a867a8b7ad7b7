// Child processes of a test that end with it: a program, server or X server
// started from the test thread is killed by the kernel when the test process
// dies, however it dies (a crash, a kill), so none is left holding the test
// runner's output pipe or a port.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qmtest {

// Starts argv[0] (looked up on PATH when it holds no '/') with `envp`
// (nullptr-ended) and the descriptors `dups` (child descriptor, descriptor
// here) put in place. Started from the process's main thread, the child gets
// SIGKILL when the process ends; from another thread it does not (the kernel
// ties the signal to the thread that started it). Returns the child's pid,
// or -errno when it could not be started or its program not run.
pid_t start_tied_child(const std::vector<std::string>& argv, char* const* envp,
                       const std::vector<std::pair<int, int>>& dups);

}  // namespace qmtest
