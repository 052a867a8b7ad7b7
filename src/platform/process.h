// Process and thread identity, and the words naming the running platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillmoor::platform {

// Both async-signal-safe.
int64_t process_id();
int64_t thread_id();
bool is_main_thread();

// The running program's own file, when the system tells it.
std::optional<std::filesystem::path> executable_path();

// "linux" and "x86_64" here: the start line of the log names them.
const char* os_family();
const char* cpu_arch();

}  // namespace quillmoor::platform
