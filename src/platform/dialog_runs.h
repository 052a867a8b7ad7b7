// The desktop's dialog programs (zenity's file and folder choosers), each run
// on a thread of its own as printing runs `lp`: the frame loop goes on
// drawing while a dialog is open, and whoever asked gets the answer once the
// program has ended.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::platform {

class DialogRuns {
 public:
  // The line the program printed, without its line end; none when it was
  // cancelled (a non-zero exit), printed nothing or could not be started.
  using Answered = std::function<void(std::optional<std::string>)>;

  // `wake` runs on the dialog's thread when it has ended (a repaint).
  explicit DialogRuns(std::function<void()> wake = {});
  DialogRuns(const DialogRuns&) = delete;
  DialogRuns& operator=(const DialogRuns&) = delete;
  // Dialogs still open are ended: nobody is left to take their answer.
  ~DialogRuns();

  // Starts `argv` (argv[0] looked up on PATH) for the asker `key`. While
  // `key` has a dialog open, a second one is not started (false).
  bool start(std::string key, std::vector<std::string> argv, Answered answered);
  bool is_open(std::string_view key) const;
  bool any_open() const;
  // On the interface thread, each frame: hands every dialog that has ended
  // its answer.
  void deliver();

  struct Run;

 private:
  std::function<void()> wake_;
  std::vector<std::shared_ptr<Run>> runs_;
};

}  // namespace quillmoor::platform
