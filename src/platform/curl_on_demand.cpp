// libcurl loaded at its first call rather than at start: it brings TLS,
// Kerberos, LDAP, SSH and IDN libraries (sixteen in all) that a start
// without a WebDAV or FTP connection never uses. The program's calls keep
// curl's own names and land here; each forwards to the library's function.
// When the library cannot be loaded, every call fails as libcurl itself
// fails without memory or set-up.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

void* curl_module() {
  static void* const module = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  return module;
}

template <class F>
F curl_function(const char* name) {
  void* module = curl_module();
  return module ? reinterpret_cast<F>(::dlsym(module, name)) : nullptr;
}

// The library's function of the same name, looked up once.
#define QM_CURL_REAL(name) static const auto real = curl_function<decltype(&::name)>(#name)

}  // namespace

extern "C" {

CURLcode(curl_global_init)(long flags) {
  QM_CURL_REAL(curl_global_init);
  return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL*(curl_easy_init)(void) {
  QM_CURL_REAL(curl_easy_init);
  return real ? real() : nullptr;
}

// The one argument after the option is a long, a pointer or a curl_off_t,
// as the option's number says.
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  QM_CURL_REAL(curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = real(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = real(curl, option, va_arg(args, curl_off_t));
  } else {
    code = real(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

// Every answer comes through a pointer.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  QM_CURL_REAL(curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return real(curl, info, out);
}

void(curl_easy_cleanup)(CURL* curl) {
  QM_CURL_REAL(curl_easy_cleanup);
  if (real) real(curl);
}

void(curl_easy_reset)(CURL* curl) {
  QM_CURL_REAL(curl_easy_reset);
  if (real) real(curl);
}

const char*(curl_easy_strerror)(CURLcode code) {
  QM_CURL_REAL(curl_easy_strerror);
  return real ? real(code) : "libcurl could not be loaded";
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* text) {
  QM_CURL_REAL(curl_slist_append);
  return real ? real(list, text) : nullptr;
}

void(curl_slist_free_all)(curl_slist* list) {
  QM_CURL_REAL(curl_slist_free_all);
  if (real) real(list);
}

CURLM*(curl_multi_init)(void) {
  QM_CURL_REAL(curl_multi_init);
  return real ? real() : nullptr;
}

CURLMcode(curl_multi_add_handle)(CURLM* multi, CURL* curl) {
  QM_CURL_REAL(curl_multi_add_handle);
  return real ? real(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_remove_handle)(CURLM* multi, CURL* curl) {
  QM_CURL_REAL(curl_multi_remove_handle);
  return real ? real(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_perform)(CURLM* multi, int* running) {
  QM_CURL_REAL(curl_multi_perform);
  return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned int extra_count, int timeout_ms, int* ready) {
  QM_CURL_REAL(curl_multi_poll);
  return real ? real(multi, extra, extra_count, timeout_ms, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg*(curl_multi_info_read)(CURLM* multi, int* left) {
  QM_CURL_REAL(curl_multi_info_read);
  return real ? real(multi, left) : nullptr;
}

CURLMcode(curl_multi_timeout)(CURLM* multi, long* ms) {
  QM_CURL_REAL(curl_multi_timeout);
  return real ? real(multi, ms) : CURLM_INTERNAL_ERROR;
}

CURLMcode(curl_multi_cleanup)(CURLM* multi) {
  QM_CURL_REAL(curl_multi_cleanup);
  return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"

#undef QM_CURL_REAL
