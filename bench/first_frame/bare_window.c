/* The floor SDL itself sets for a first frame, set up as the program sets it up: the window it
 * opens (1280 x 960), with SDL's software renderer asked for (SDL_RENDER_DRIVER=software) the
 * window's own pixels written and shown, otherwise a renderer as the program asks for it and one
 * 320 x 200 streaming texture written and presented; X's compose table left unread, as the program
 * leaves it. */
#include <SDL.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  setenv("XCOMPOSEFILE", "/dev/null", 1);
  const char* driver = SDL_getenv("SDL_RENDER_DRIVER");
  const int software = driver && SDL_strcasecmp(driver, "software") == 0;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        1280, 960, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) return 1;
  if (software) {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || SDL_LockSurface(surface) != 0) return 1;
    memset(surface->pixels, 0x80, (size_t)surface->pitch * (size_t)surface->h);
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
    SDL_Quit();
    return 0;
  }
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
  SDL_Texture* frame = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                    SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                : NULL;
  if (!frame) return 1;
  void* pixels;
  int pitch;
  if (SDL_LockTexture(frame, NULL, &pixels, &pitch) != 0) return 1;
  memset(pixels, 0x80, (size_t)pitch * 200);
  SDL_UnlockTexture(frame);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, frame, NULL, NULL);
  SDL_RenderPresent(renderer);
  SDL_Quit();
  return 0;
}
