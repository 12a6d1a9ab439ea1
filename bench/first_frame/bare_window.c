/* The floor SDL itself sets for a first frame: the window the program opens (1280 x 960), its
 * renderer as the program asks for it, one 320 x 200 streaming texture written and presented. */
#include <SDL.h>
#include <string.h>

int main(void) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        1280, 960, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) return 1;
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
