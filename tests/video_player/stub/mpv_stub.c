/* A video library missing its last entry point (mpv_error_string). */
#include <stddef.h>
#include <stdint.h>
/* Answers every call with a fixed result and keeps no state: creation yields the non-null handle
   1, and setup, commands and property writes return 0. Reading a property returns -1 without
   touching the caller's buffer, waiting returns NULL at once, and the wakeup callback is never
   called. */
void* mpv_create(void) { return (void*)1; }
int mpv_initialize(void* h) { (void)h; return 0; }
int mpv_set_option_string(void* h, const char* n, const char* v) { (void)h; (void)n; (void)v; return 0; }
int mpv_command(void* h, const char** a) { (void)h; (void)a; return 0; }
int mpv_command_async(void* h, uint64_t r, const char** a) { (void)h; (void)r; (void)a; return 0; }
int mpv_set_property_async(void* h, uint64_t r, const char* n, int f, void* d) { (void)h; (void)r; (void)n; (void)f; (void)d; return 0; }
int mpv_get_property(void* h, const char* n, int f, void* d) { (void)h; (void)n; (void)f; (void)d; return -1; }
void* mpv_wait_event(void* h, double t) { (void)h; (void)t; return NULL; }
void mpv_set_wakeup_callback(void* h, void (*cb)(void*), void* d) { (void)h; (void)cb; (void)d; }
void mpv_terminate_destroy(void* h) { (void)h; }
void mpv_free(void* p) { (void)p; }
