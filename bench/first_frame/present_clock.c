/* Preloaded into a program that draws with SDL: prints, on stderr, the milliseconds from the
 * program's start (FIRST_FRAME_T0_NS, CLOCK_MONOTONIC, set by start_clock just before it runs the
 * program) to the end of the first SDL_RenderPresent after a texture was first written, that is,
 * the first frame with a picture in it on the screen; or to the end of the first
 * SDL_UpdateWindowSurface, where the program writes the window's own pixels (a picture, before it
 * shows them). SDL is loaded by whatever loads it, with its own symbols or not, so the real
 * functions are looked up in it by name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double milliseconds_since_start(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* t0 = getenv("FIRST_FRAME_T0_NS");
  return ((double)now.tv_sec * 1e9 + (double)now.tv_nsec - (t0 ? atof(t0) : 0)) / 1e6;
}

static void* sdl_function(const char* name) {
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOLOAD | RTLD_LAZY);
  void* f = dlsym(sdl ? sdl : RTLD_NEXT, name);
  if (!f) {
    fprintf(stderr, "present_clock: no %s\n", name);
    abort();
  }
  return f;
}

static int drawn, presented;

void SDL_UnlockTexture(void* texture) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))sdl_function("SDL_UnlockTexture");
  drawn = 1;
  real(texture);
}

int SDL_UpdateTexture(void* texture, const void* rect, const void* pixels, int pitch) {
  static int (*real)(void*, const void*, const void*, int);
  if (!real)
    real = (int (*)(void*, const void*, const void*, int))sdl_function("SDL_UpdateTexture");
  drawn = 1;
  return real(texture, rect, pixels, pitch);
}

void SDL_RenderPresent(void* renderer) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))sdl_function("SDL_RenderPresent");
  real(renderer);
  if (drawn && !presented) {
    presented = 1;
    fprintf(stderr, "first frame presented at %.2f ms\n", milliseconds_since_start());
  }
}

int SDL_UpdateWindowSurface(void* window) {
  static int (*real)(void*);
  if (!real) real = (int (*)(void*))sdl_function("SDL_UpdateWindowSurface");
  const int result = real(window);
  if (!presented) {
    presented = 1;
    fprintf(stderr, "first frame presented at %.2f ms\n", milliseconds_since_start());
  }
  return result;
}
