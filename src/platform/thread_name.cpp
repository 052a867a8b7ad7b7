#include "platform/thread_name.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

namespace quillmoor {

namespace {
// A plain buffer, not a std::string, so that a signal handler can read it.
thread_local char t_name[64];
thread_local bool t_named = false;
}  // namespace

void set_current_thread_name(std::string_view name) {
  size_t n = std::min(name.size(), sizeof t_name - 1);
  std::memcpy(t_name, name.data(), n);
  t_name[n] = '\0';
  t_named = true;
  char sys[16];
  size_t m = std::min(n, sizeof sys - 1);
  std::memcpy(sys, name.data(), m);
  sys[m] = '\0';
  ::pthread_setname_np(::pthread_self(), sys);
}

const char* platform::current_thread_given_name() { return t_named ? t_name : nullptr; }

}  // namespace quillmoor
