// A forked copy of this process that stays up and answers requests one at a
// time, for a library that keeps a document open and can crash, loop or eat
// memory on hostile input: the copy pays, never the program. A copy that
// failed is ended; the next request starts a new one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/isolated_call.h"

namespace quillmoor::platform {

class IsolatedServer {
 public:
  // What the copy answers: bytes, and optionally a block of its own memory
  // (a page's pixels) that the caller reads straight out of the copy.
  struct Answer {
    std::string bytes;
    std::span<const uint8_t> block;
  };
  // In the copy: `start` runs once when it begins (it loads the document),
  // `serve` answers each request. The limits hold per call: its processor
  // time, and the copy's memory beyond what it had at its fork.
  using Start = std::function<std::string()>;
  using Serve = std::function<Answer(std::string_view request)>;

  IsolatedServer(Start start, Serve serve, IsolationLimits limits);
  ~IsolatedServer();
  IsolatedServer(const IsolatedServer&) = delete;
  IsolatedServer& operator=(const IsolatedServer&) = delete;

  // Makes the copy when none runs; hands back what its `start` said.
  std::expected<std::string, IsolatedFailure> start();
  // One request (the copy made first when none runs). A block the answer
  // names is read into `block`, which must be of its size (another size
  // fails); an answer without one leaves `block` as it was. A copy
  // that failed is ended; one stuck on a lock held at its fork is made again
  // and asked again.
  std::expected<std::string, IsolatedFailure> call(std::string_view request, std::span<uint8_t> block = {});
  // The same, with the block asked of `block_for` once the request is on its
  // way: the caller makes its room for the answer while the copy works.
  std::expected<std::string, IsolatedFailure> call(std::string_view request,
                                                   const std::function<std::span<uint8_t>()>& block_for);

  // The copy's process id while one runs, else 0 (for tests).
  pid_t pid() const { return pid_; }

 private:
  enum class Outcome { Answered, Stuck };
  std::expected<Outcome, IsolatedFailure> launch(std::string& said);
  std::expected<Outcome, IsolatedFailure> exchange(std::string_view request, std::span<uint8_t>& block,
                                                   std::function<std::span<uint8_t>()>& block_for,
                                                   std::string& said);
  std::expected<std::string, IsolatedFailure> call_with(std::string_view request, std::span<uint8_t> block,
                                                        const std::function<std::span<uint8_t>()>& block_for);
  std::expected<Outcome, IsolatedFailure> await_answer(std::span<uint8_t> block, std::string& said);
  [[noreturn]] void serve_in_copy(int sock);
  void end_copy();
  IsolatedFailure ended_how();

  Start start_;
  Serve serve_;
  IsolationLimits limits_;
  pid_t pid_ = 0;
  int socket_ = -1;
  uint64_t serial_ = 0;
  std::string said_at_start_;
};

}  // namespace quillmoor::platform
