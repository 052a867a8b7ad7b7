// Everything below the install runs inside a signal handler: no allocation,
// no locks, no stdio; static buffers and write(2) only. dladdr is the one
// exception: it is not on the async-signal-safe list but takes only the
// loader's lock, and it is what every crash reporter on this platform uses.
#include "platform/native_crash.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/backtrace.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/safe_text.h"

namespace quillmoor::platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

NativeCrashSetup g_setup;
char g_dir[4096];
alignas(16) char g_alt_stack[256 * 1024];
std::atomic<int64_t> g_handling_thread{0};

char g_line[8192];
char g_text[8192];
char g_path[4608];
char g_stamp[64];
char g_module[4096];
char g_maps_in[8192];
char g_maps_line[1024];

const char* signal_word(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "?";
  }
}

void die(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  // Still blocked while we are in the handler: delivered, with the default
  // action, as soon as the handler returns (a faulting instruction faults again).
  ::raise(sig);
}

struct Registers {
  uintptr_t ip = 0, sp = 0;
};

Registers registers_of(void* ucv) {
  Registers r;
  if (!ucv) return r;
  auto* uc = static_cast<ucontext_t*>(ucv);
#if defined(__x86_64__)
  r.ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  r.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  r.ip = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  r.sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
#endif
  return r;
}

void write_text(int fd, const SafeText& t, bool& ok) {
  if (!write_all(fd, t.data(), t.size())) ok = false;
}

void write_registers(int fd, void* ucv, bool& ok) {
#if defined(__x86_64__)
  if (!ucv) return;
  auto* uc = static_cast<ucontext_t*>(ucv);
  struct Reg {
    const char* name;
    int index;
  };
  static const Reg regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX},
                             {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                             {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
                             {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                             {"r15", REG_R15}, {"eflags", REG_EFL}};
  SafeText t(g_text, sizeof g_text);
  t.str("Registres :\n");
  int col = 0;
  for (const auto& r : regs) {
    t.str("  ").str(r.name).str(" 0x").hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]), 16);
    if (++col % 4 == 0) t.ch('\n');
  }
  if (col % 4) t.ch('\n');
  write_text(fd, t, ok);
#else
  (void)fd;
  (void)ucv;
  (void)ok;
#endif
}

// The executable mappings of /proc/self/maps: which module sits where.
void write_module_map(int fd, bool& ok) {
  SafeText head(g_text, sizeof g_text);
  head.str("Modules (projections executables de /proc/self/maps) :\n");
  write_text(fd, head, ok);
  int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  size_t len = 0;
  bool overflow = false;
  for (;;) {
    ssize_t n = ::read(maps, g_maps_in, sizeof g_maps_in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = g_maps_in[i];
      if (c != '\n') {
        if (len + 1 < sizeof g_maps_line) g_maps_line[len++] = c;
        else overflow = true;
        continue;
      }
      // "start-end perms offset dev inode path": keep lines whose perms hold x.
      const char* sp = static_cast<const char*>(std::memchr(g_maps_line, ' ', len));
      if (sp && static_cast<size_t>(sp - g_maps_line) + 4 < len && sp[3] == 'x') {
        g_maps_line[len++] = '\n';
        if (!write_all(fd, g_maps_line, len)) ok = false;
      }
      len = 0;
      overflow = false;
    }
  }
  (void)overflow;
  ::close(maps);
}

const char* module_of(uintptr_t ip, uintptr_t& offset) {
  offset = ip;
  Dl_info info{};
  if (!ip || ::dladdr(reinterpret_cast<void*>(ip), &info) == 0 || !info.dli_fbase) return "?";
  offset = ip - reinterpret_cast<uintptr_t>(info.dli_fbase);
  if (info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
  // The main program is often listed by the name it was started with.
  ssize_t n = ::readlink("/proc/self/exe", g_module, sizeof g_module - 1);
  if (n > 0) {
    g_module[n] = '\0';
    return g_module;
  }
  return info.dli_fname && info.dli_fname[0] ? info.dli_fname : "?";
}

// dir + "/crash-" + stamp + ext into g_path.
const char* crash_path(const char* ext) {
  SafeText p(g_path, sizeof g_path);
  size_t n = g_setup.file_stamp ? g_setup.file_stamp(g_stamp, sizeof g_stamp) : 0;
  p.str(g_dir).str("/crash-").bytes(g_stamp, n).str(ext);
  return g_path;
}

void log_line(const SafeText& t) {
  if (g_setup.log_line) g_setup.log_line(t.data(), t.size());
}

void handler(int sig, siginfo_t* info, void* ucv) {
  int saved_errno = errno;
  int64_t me = thread_id();
  int64_t expected = 0;
  if (!g_handling_thread.compare_exchange_strong(expected, me)) {
    // A crash inside the handler, or a second thread crashing meanwhile: the
    // first report ends the process; wait for it a little.
    if (expected != me) {
      for (int i = 0; i < 50; ++i) {
        timespec ts{0, 100 * 1000 * 1000};
        ::nanosleep(&ts, nullptr);
      }
    }
    die(sig);
    return;
  }
  if (sig == SIGABRT && g_setup.quiet_abort && g_setup.quiet_abort->load()) {
    die(sig);
    return;
  }

  Registers regs = registers_of(ucv);
  uintptr_t fault = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  uintptr_t where = regs.ip ? regs.ip : fault;
  // si_addr means something only when the kernel raised the signal for a fault.
  bool overflow = sig == SIGSEGV && info && info->si_code > 0 && fault && regs.sp &&
                  (fault > regs.sp ? fault - regs.sp : regs.sp - fault) <= 64 * 1024;
  uintptr_t offset = 0;
  const char* module = module_of(where, offset);

  SafeText line(g_line, sizeof g_line);
  line.str("PLANTAGE NATIF : code 0x").hex(static_cast<uint32_t>(sig), 8).str(" (")
      .str(native_crash_name(sig, info ? info->si_code : 0, overflow)).str(") dans ").str(module)
      .str("+0x").hex(offset).str(", thread ").dec(me);

  if (g_dir[0]) {
    int fd = open_truncate_nofollow(crash_path(".txt"));
    if (fd >= 0) {
      SafeText t(g_text, sizeof g_text);
      size_t n = g_setup.timestamp ? g_setup.timestamp(g_stamp, sizeof g_stamp) : 0;
      t.bytes(g_stamp, n).str("  ");
      bool ok = true;
      write_text(fd, t, ok);
      write_text(fd, line, ok);
      write_all(fd, "\n", 1);
      close_fd(fd);
    }
  }
  log_line(line);

  if (g_dir[0]) {
    const char* dump = crash_path(".dmp");
    int fd = open_truncate_nofollow(dump);
    if (fd >= 0) {
      bool ok = true;
      SafeText t(g_text, sizeof g_text);
      t.str("Quillmoor - vidage texte d'un plantage natif\n")
          .str(g_line).ch('\n')
          .str("Signal : ").dec(sig).str(" (").str(signal_word(sig)).str("), si_code ")
          .dec(info ? info->si_code : 0).ch('\n')
          .str("Adresse fautive : 0x").hex(fault, 16).ch('\n')
          .str("Adresse d'instruction : 0x").hex(regs.ip, 16).ch('\n')
          .str("Pointeur de pile : 0x").hex(regs.sp, 16).ch('\n')
          .str("Processus : ").dec(process_id()).str(", thread : ").dec(me).ch('\n');
      write_text(fd, t, ok);
      write_registers(fd, ucv, ok);
      write_module_map(fd, ok);
      SafeText s(g_text, sizeof g_text);
      s.str("Pile d'appels :\n");
      // The unwinder reads the code at the faulting address to recognise
      // signal frames: outside every module that read would crash again.
      // There the top of the stack is the best clue (the caller of a bad
      // function pointer).
      bool unwindable = module[0] != '?';
      if (!unwindable && regs.sp && !overflow) {
        uintptr_t caller = *reinterpret_cast<const uintptr_t*>(regs.sp);
        uintptr_t caller_offset = 0;
        const char* caller_module = module_of(caller, caller_offset);
        s.str("  (adresse hors module : pile non deroulee) appelant probable 0x").hex(caller, 16).str(" dans ")
            .str(caller_module).str("+0x").hex(caller_offset).ch('\n');
      }
      write_text(fd, s, ok);
      if (unwindable) write_backtrace_fd(fd);
      int err = errno;
      close_fd(fd);
      // The dump's name, kept before the next text reuses the buffers.
      SafeText rec(g_text, sizeof g_text);
      if (ok) rec.str("Minidump : ").str(dump);
      else rec.str("Minidump impossible : ").str(::strerrordesc_np(err));
      log_line(rec);
    }
  }
  errno = saved_errno;
  die(sig);
}

}  // namespace

const char* native_crash_name(int signal, int code, bool stack_overflow) {
  switch (signal) {
    case SIGSEGV: return stack_overflow ? "depassement de pile" : "violation d'acces";
    case SIGBUS: return "violation d'acces";
    case SIGILL: return "instruction illegale";
    case SIGFPE: return code == FPE_INTDIV ? "division entiere par zero" : "exception";
    case SIGABRT: return "depassement de tampon / arret immediat";
    case SIGTRAP: return "point d'arret";
    default: return "exception";
  }
}

void install_native_crash_handler(const NativeCrashSetup& setup) {
  g_setup = setup;
  const char* dir = setup.report_dir ? setup.report_dir : "";
  size_t n = std::strlen(dir);
  if (n >= sizeof g_dir) n = 0;  // a folder we cannot name is no folder
  std::memcpy(g_dir, dir, n);
  g_dir[n] = '\0';
  g_setup.report_dir = g_dir;
  preload_backtrace();

  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace quillmoor::platform
