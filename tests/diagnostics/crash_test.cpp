/*
 * Makes the program fail on purpose and reads what the panic hook and the native crash filter
 * leave in the log folder. Panics that are caught run inside the test process, which must go on
 * logging afterwards. Fatal crashes run in a forked child, and the parent waits for its death
 * before it opens the files. Both kinds share a fixture that prepares a new folder and log sink,
 * and both expect exactly one .txt report per failure.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <functional>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "diagnostics/crash.h"
#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "platform/native_crash.h"
#include "platform/process.h"
#include "platform/thread_name.h"
#include "temp_dir.h"
#include "scoped_log.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Matches on both the "crash-" prefix and the ending, so the log file in the same folder is left
// out. The order is whatever the directory iterator gives, so index 0 is meaningful only when
// there is a single match.
std::vector<fs::path> files_ending(const fs::path& dir, std::string_view ext) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("crash-") && name.ends_with(ext)) out.push_back(e.path());
  }
  return out;
}

class CrashTest : public ::testing::Test {
 protected:
  // The order matters: the remembered folder is dropped before log_dir() is asked again, and the
  // folder exists before the sink opens a file in it.
  void SetUp() override {
    forget_log_dir_for_tests();  // the folder of this test's home, not an earlier one's
    dir_ = log_dir();
    fs::create_directories(dir_);
    log_init_sink(dir_);
  }
  std::string log() const { return qmtest::read_file(dir_ / kLogFileName); }
  std::string only_report() const {
    auto reports = files_ending(dir_, ".txt");
    // EXPECT lets the test run on, so the empty case returns an empty string instead of indexing
    // an empty vector.
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? std::string() : qmtest::read_file(reports[0]);
  }

  // Members are destroyed in reverse order, so log_ goes while the home it writes under still
  // exists. Keep home_ declared first.
  qmtest::IsolatedHome home_;
  qmtest::ScopedLog log_;  // under this home
  fs::path dir_;
};

// ---- panics that are caught: the report is written and the run goes on ----

enum class Where { Main, Named, Unnamed };

// These words also become the test name suffixes through PrintToString below, so they must stay
// distinct and free of spaces or punctuation.
void PrintTo(Where w, std::ostream* os) { *os << (w == Where::Main ? "main" : w == Where::Named ? "named" : "unnamed"); }

class CaughtPanic : public CrashTest, public ::testing::WithParamInterface<Where> {};

TEST_P(CaughtPanic, LeavesAReportAndTheLogUsable) {
  install_panic_hook();
  int line = 0;
  bool caught = false;
  // The panic is caught inside the body because an exception that leaves a std::thread function
  // ends the process. join() then makes line and caught readable from the main thread.
  auto body = [&] {
    if (GetParam() == Where::Named) set_current_thread_name("scanner");
    try {
      // The panic must stay on the very next line, since the report is compared with this number.
      // Nothing may be put between the two.
      line = __LINE__ + 1;
      panic(fmt::format("entry {} out of {}", 7, 3));
    } catch (const Panic& p) {
      caught = p.message() == "entry 7 out of 3";
    }
  };
  if (GetParam() == Where::Main) body();
  else std::thread(body).join();
  EXPECT_TRUE(caught);

  // A thread without a name appears as "<sans nom>" in the panic text but as "?" in the log's
  // bracketed field, hence the second lookup further down.
  const char* thread = GetParam() == Where::Main ? "main" : GetParam() == Where::Named ? "scanner" : "<sans nom>";
  std::string report = only_report();
  std::string header =
      fmt::format("PANIQUE dans le thread '{}' a tests/diagnostics/crash_test.cpp:{} : entry 7 out of 3\nPile d'appels :\n",
                  thread, line);
  EXPECT_NE(report.find(header), std::string::npos) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  PANIQUE)"))) << report;
  // More than four means at least five line feeds. The header and the stack title use two, which
  // leaves three or more further lines.
  EXPECT_GT(std::count(report.begin(), report.end(), '\n'), 4);  // some frames

  std::string text = log();
  const char* field = GetParam() == Where::Main ? "main" : GetParam() == Where::Named ? "scanner" : "?";
  EXPECT_NE(text.find(fmt::format("ERROR [{}] PANIQUE dans le thread '{}'", field, thread)), std::string::npos);
  // The log indents every line of a record after the first by four spaces, so the stack title is
  // looked for with that indent here but without it in the report.
  EXPECT_NE(text.find("\n    Pile d'appels :\n"), std::string::npos);
  EXPECT_NE(text.find(fmt::format("ERROR [{}] Rapport : {}", field, files_ending(dir_, ".txt")[0].string())),
            std::string::npos);
  log_write(LogLevel::Info, "still logging", true);
  EXPECT_NE(log().find("still logging"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Crash, CaughtPanic, ::testing::Values(Where::Main, Where::Named, Where::Unnamed),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_F(CrashTest, AssertNamesTheCondition) {
  install_panic_hook();
  int limit = 3;
  // limit is 3, so the condition is false. The report must carry the condition as written in the
  // source, not its value.
  EXPECT_THROW(QM_ASSERT(limit > 5), Panic);
  EXPECT_NE(only_report().find(": assertion failed: limit > 5\n"), std::string::npos);
}

TEST_F(CrashTest, NoReportWithoutAFolder) {
  // With the folder gone the writer must return an empty optional; a report written into a newly
  // made folder would fail this test.
  fs::remove_all(dir_);
  EXPECT_FALSE(write_crash_report("x").has_value());
}

// ---- real crashes of a child process ----

struct ChildCrash {
  const char* name;
  int signal;                      // how the child must end
  std::function<void()> crash;     // runs in the child after the handlers are installed
  std::vector<std::string> report; // regexes the .txt report must match
  std::vector<std::string> log;    // regexes the log must match
  bool dump;                       // a .dmp is expected
};

void PrintTo(const ChildCrash& c, std::ostream* os) { *os << c.name; }

// noipa: no clone of it may learn that the quotient is unused and drop the
// division; the volatile operands and result keep it in the optimised build.
volatile int g_quotient = 0;
__attribute__((noipa, no_sanitize("undefined"))) void divide(int a, int b) {
  volatile int x = a, y = b;
  g_quotient = x / y;
}

// Stays false throughout. Being volatile, it must be read on each call, so the compiler can't
// assume that the recursion has no way out.
volatile bool g_stop_recursion = false;

// Each frame holds at least the 512 bytes of pad, so a stack of 8 MiB, for example, is used up
// within 16384 calls. Reading pad[0] after the inner call keeps this from becoming a tail call
// that reuses one frame.
__attribute__((noinline)) int recurse(int depth) {
  if (g_stop_recursion) return 0;
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  return recurse(depth + 1) + pad[0];
}

class ChildCrashTest : public CrashTest, public ::testing::WithParamInterface<ChildCrash> {};

TEST_P(ChildCrashTest, LeavesTheReportAndTheLogLines) {
  const ChildCrash& c = GetParam();
  // Output still buffered at the fork would be copied into the child and could be printed twice.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The native filter is installed only in the child, so the test process keeps its own signal
  // handling.
  if (pid == 0) {
    install_panic_hook();
    install_native_crash_filter();
    // noexcept: the test framework must not catch what escapes
    [&]() noexcept { c.crash(); }();
    // A case that returns without crashing ends here with status 0, which the parent reports as
    // "not signaled". _exit also keeps the child from running the rest of the test program or its
    // exit handlers.
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The handlers have to let the child die from the original signal. A handler that wrote its
  // report and then called exit would fail here.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);

  std::string report = only_report();
  std::string subst_pid = std::to_string(pid);
  // Puts the child's process id wherever a pattern says PID. On Linux this equals the thread id of
  // the main thread only, so a case that crashes on another thread must use \d+ instead. The loop
  // ends because digits never form a new "PID".
  auto fill = [&](std::string re) {
    for (size_t at; (at = re.find("PID")) != std::string::npos;) re.replace(at, 3, subst_pid);
    return std::regex(re);
  };
  for (const auto& re : c.report) EXPECT_TRUE(std::regex_search(report, fill(re))) << re << "\n" << report;
  std::string text = log();
  for (const auto& re : c.log) EXPECT_TRUE(std::regex_search(text, fill(re))) << re << "\n" << text;

  auto dumps = files_ending(dir_, ".dmp");
  // Must be ASSERT, as dumps[0] is read next.
  ASSERT_EQ(dumps.size(), c.dump ? 1u : 0u);
  if (c.dump) {
    std::string dump = qmtest::read_file(dumps[0]);
    for (const char* part : {"PLANTAGE NATIF : code 0x", "Signal : ", "Adresse fautive : 0x", "Registres :",
                             "Pile d'appels :", "Modules (projections executables", "libc.so"})
      EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
    EXPECT_NE(text.find("Minidump : " + dumps[0].string()), std::string::npos) << text;
  } else {
    // An uncaught exception also ends in SIGABRT, but it has already been reported as a panic and
    // must not appear a second time as a native crash.
    EXPECT_EQ(text.find("PLANTAGE NATIF"), std::string::npos) << text;
  }
}

// Ends with the one space that the log puts before the level. The reports have two spaces there,
// so their patterns add another.
const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";

// The first three cases are escaping C++ exceptions, which leave a report but no dump; the others
// are native signals and leave both. The last case, a bare abort, ends with the same SIGABRT as
// the first three yet counts as native, so the signal alone doesn't decide which report is
// written.
INSTANTIATE_TEST_SUITE_P(
    Crash, ChildCrashTest,
    ::testing::Values(
        ChildCrash{"named_worker_throws",
                   SIGABRT,
                   [] {
                     std::thread([] {
                       set_current_thread_name("copier");
                       // Nothing catches this, so the process ends on the "copier" thread, and the
                       // report must name that thread and not the one waiting in join().
                       throw std::runtime_error("disk vanished");
                     }).join();
                   },
                   {"^" + kStamp + " PANIQUE dans le thread 'copier' a exception std::runtime_error non rattrapee : "
                                   "disk vanished\nPile d'appels :\n  +0: "},
                   {kStamp + "ERROR \\[copier\\] PANIQUE dans le thread 'copier'", "\n    Pile d'appels :\n",
                    kStamp + "ERROR \\[copier\\] Rapport : .*/crash-\\d{8}-\\d{6}\\.txt\n"},
                   false},
        ChildCrash{"unnamed_worker_throws_a_number",
                   SIGABRT,
                   [] { std::thread([] { throw 42; }).join(); },
                   {"PANIQUE dans le thread '<sans nom>' a exception int non rattrapee : \\(message non textuel\\)"},
                   {kStamp + "ERROR \\[\\?\\] PANIQUE dans le thread '<sans nom>'"},
                   false},
        ChildCrash{"uncaught_panic_on_main",
                   SIGABRT,
                   [] { panic("slot index 12 beyond 9"); },
                   {"PANIQUE dans le thread 'main' a tests/diagnostics/crash_test.cpp:\\d+ : slot index 12 beyond 9\n"},
                   {kStamp + "ERROR \\[main\\] Rapport : "},
                   false},
        ChildCrash{"raised_segv",
                   SIGSEGV,
                   [] { raise(SIGSEGV); },
                   {"^" + kStamp + " PLANTAGE NATIF : code 0x0000000B \\(violation d'acces\\) dans "
                                   "/\\S*libc\\.so\\.6\\+0x[0-9A-F]+, thread PID\n$"},
                   {kStamp + "ERROR \\[main\\] PLANTAGE NATIF : code 0x0000000B \\(violation d'acces\\) dans "
                             "/\\S*libc\\.so\\.6\\+0x[0-9A-F]+, thread PID\n",
                    kStamp + "ERROR \\[main\\] Minidump : .*/crash-\\d{8}-\\d{6}\\.dmp\n"},
                   true},
        ChildCrash{"jump_outside_every_module",
                   SIGSEGV,
                   [] {
                     std::thread([] {
                       set_current_thread_name("pdfium");
                       // The jump itself faults, so the instruction address is 0x10. No module
                       // covers it, and the report shows "?" with the bare address as offset.
                       reinterpret_cast<void (*)()>(0x10)();
                     }).join();
                   },
                   {"PLANTAGE NATIF : code 0x0000000B \\(violation d'acces\\) dans \\?\\+0x10, thread \\d+\n"},
                   {kStamp + "ERROR \\[pdfium\\] PLANTAGE NATIF : code 0x0000000B"},
                   true},
        ChildCrash{"breakpoint",
                   SIGTRAP,
                   [] { raise(SIGTRAP); },
                   {"PLANTAGE NATIF : code 0x00000005 \\(point d'arret\\) dans /\\S+\\+0x[0-9A-F]+"},
                   {"Minidump : "},
                   true},
        ChildCrash{"integer_division_by_zero",
                   SIGFPE,
                   [] { divide(1, 0); },
                   {"PLANTAGE NATIF : code 0x00000008 \\(division entiere par zero\\) dans /\\S+\\+0x[0-9A-F]+"},
                   {"Minidump : "},
                   true},
        ChildCrash{"stack_overflow",
                   SIGSEGV,
                   [] { recurse(0); },
                   {"PLANTAGE NATIF : code 0x0000000B \\(depassement de pile\\) dans /\\S+\\+0x[0-9A-F]+"},
                   {"Minidump : "},
                   true},
        ChildCrash{"abort",
                   SIGABRT,
                   [] { std::abort(); },
                   {"PLANTAGE NATIF : code 0x00000006 \\(depassement de tampon / arret immediat\\)"},
                   {"Minidump : "},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments are the signal, its si_code and whether the stack overflowed. The flag separates
// the two SIGSEGV names, and the code separates integer division by zero from other SIGFPE causes,
// which fall back to "exception" just as SIGSYS does.
TEST(NativeCrashName, FollowsTheSignalAndItsCause) {
  EXPECT_STREQ(platform::native_crash_name(SIGSEGV, SEGV_MAPERR, false), "violation d'acces");
  EXPECT_STREQ(platform::native_crash_name(SIGSEGV, SEGV_MAPERR, true), "depassement de pile");
  EXPECT_STREQ(platform::native_crash_name(SIGBUS, BUS_ADRERR, false), "violation d'acces");
  EXPECT_STREQ(platform::native_crash_name(SIGILL, ILL_ILLOPC, false), "instruction illegale");
  EXPECT_STREQ(platform::native_crash_name(SIGFPE, FPE_INTDIV, false), "division entiere par zero");
  EXPECT_STREQ(platform::native_crash_name(SIGFPE, FPE_FLTOVF, false), "exception");
  EXPECT_STREQ(platform::native_crash_name(SIGABRT, SI_TKILL, false), "depassement de tampon / arret immediat");
  EXPECT_STREQ(platform::native_crash_name(SIGTRAP, SI_KERNEL, false), "point d'arret");
  EXPECT_STREQ(platform::native_crash_name(SIGSYS, 0, false), "exception");
}

}  // namespace
}  // namespace quillmoor
