/*
 * Keeps process-wide state from leaking between tests. The scoped guards change one thing (a
 * variable, the time zone, the working folder, the umask) and put the old value back on
 * destruction. GlobalStateCheck, a GoogleTest listener, compares snapshots taken before and after
 * a test, reports differences as a failure and restores what it can. Code elsewhere adds its own
 * values through watch_global().
 */
#include "global_state.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qmtest {

// An empty value unsets the variable. saved_ stays empty if it was not set before, so the
// destructor can tell unset from set to an empty text. The old text is copied first, since setenv
// may invalidate getenv's pointer.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
  env_.emplace("TZ", tz);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // The variable must be back before tzset() reads it; leaving this to member destruction would
  // come too late.
  env_.reset();
  ::tzset();
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  // The error_code form keeps the destructor from throwing, for example when the saved folder has
  // been deleted.
  std::error_code ec;
  std::filesystem::current_path(saved_, ec);
}

// umask() returns the previous mask, so one call both sets and saves.
ScopedUmask::ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(saved_); }

namespace {

struct Watched {
  std::string name;
  std::function<std::string()> read;
  std::function<void(const std::string&)> restore;
};

// A function-local static is built on first use, so globals in other files can register during
// their own initialisation, whatever the order.
std::vector<Watched>& watched() {
  static std::vector<Watched> list;
  return list;
}

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    // Splits at the first '=' only: "A=b=c" gives name A and value "b=c".
    out[entry.substr(0, eq)] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
  }
  return out;
}

// Linux lists one entry per thread here. If the folder can't be read, the count stays 0.
size_t thread_count() {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

std::string current_dir() {
  std::vector<char> buf(4096);
  return ::getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string("(none)");
}

// The mask can be read only by setting one, hence the change to 0 and back.
mode_t current_umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Snapshots the process-wide state before each test; after it, fails the
// test that left something changed and puts the state back for the next.
class GlobalStateCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    threads_ = thread_count();
    env_ = environment();
    cwd_ = current_dir();
    umask_ = current_umask();
    values_.clear();
    for (const Watched& w : watched()) values_.push_back(w.read());
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    std::string changed;
    // A worker the test started may be finishing; one still running after
    // the wait would run on into the next test.
    if (!eventually([&] { return thread_count() <= threads_; }, 10s))
      changed += "  " + std::to_string(thread_count() - threads_) + " more thread(s) running than before the test\n";
    auto now = environment();
    for (const auto& [name, value] : env_) {
      auto it = now.find(name);
      if (it == now.end()) changed += "  environment variable " + name + " removed\n";
      else if (it->second != value) changed += "  environment variable " + name + " changed to \"" + it->second + "\"\n";
    }
    for (const auto& [name, value] : now)
      if (!env_.contains(name)) changed += "  environment variable " + name + " added\n";
    // The loops walk the copied maps, because setenv and unsetenv alter environ itself. tzset()
    // follows since TZ may be among the restored variables.
    if (!changed.empty()) {
      for (const auto& [name, value] : now)
        if (!env_.contains(name)) ::unsetenv(name.c_str());
      for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
      ::tzset();
    }
    if (std::string cwd = current_dir(); cwd != cwd_) {
      changed += "  working folder changed to " + cwd + "\n";
      if (::chdir(cwd_.c_str()) != 0) changed += "  (and could not be put back)\n";
    }
    if (mode_t m = current_umask(); m != umask_) {
      changed += "  umask changed\n";
      ::umask(umask_);
    }
    // values_ runs parallel to watched(); an entry registered during the test has no earlier value
    // and is skipped.
    for (size_t i = 0; i < watched().size() && i < values_.size(); ++i) {
      const Watched& w = watched()[i];
      if (std::string v = w.read(); v != values_[i]) {
        changed += "  " + w.name + " changed from " + values_[i] + " to " + v + "\n";
        w.restore(values_[i]);
      }
    }
    if (!changed.empty()) ADD_FAILURE() << "the test left global state changed (use a guard of tests/support):\n" << changed;
  }

  size_t threads_ = 0;
  std::map<std::string, std::string> env_;
  std::string cwd_;
  mode_t umask_ = 022;
  std::vector<std::string> values_;
};

}  // namespace

// The result lets a global's initialiser make the call. Appending keeps earlier indexes matched to
// their snapshots.
bool watch_global(std::string name, std::function<std::string()> read,
                  std::function<void(const std::string&)> restore) {
  watched().push_back({std::move(name), std::move(read), std::move(restore)});
  return true;
}

// Call this before the tests run. GoogleTest owns the listener and calls end events in reverse
// order, so a failure added there precedes the default printer's result line.
void install_global_state_check() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new GlobalStateCheck);
}

}  // namespace qmtest
