/* A loaded library's thread-local data, small and of 8-byte alignment, as
   the GL driver's: each thread that touches it gets a block of its own from
   malloc when it first does. */
__thread long first, second, third, fourth, fifth;

long* touch_thread_local_block(void) {
  first = 1;
  return &first;
}
