/* start_clock PROGRAM ARGS...: runs the program with the moment it was started in
 * FIRST_FRAME_T0_NS (CLOCK_MONOTONIC, nanoseconds), for present_clock. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char t0[32];
  snprintf(t0, sizeof t0, "%lld", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  setenv("FIRST_FRAME_T0_NS", t0, 1);
  execvp(argv[1], argv + 1);
  perror(argv[1]);
  return 127;
}
