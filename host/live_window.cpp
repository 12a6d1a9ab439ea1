// The live window: the show runs on its own thread, paced by the machine clock against real time;
// the main thread shows the newest frame on every refresh of the host display.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "host/headless.h"
#include "host/show_session.h"
#include "platform/machine_clock.h"

namespace mode13 {

namespace {

constexpr int AspectWidth = 320;
constexpr int AspectHeight = 240;  // the 320 x 200 frame shown at 4:3

struct LatestFrame {
  std::mutex mutex;
  FrameImage image;
  std::uint64_t number = 0;
  bool show_over = false;
  std::string failure;
};

int whole_scale_that_fits() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
  return std::max(1, std::min(usable.w / AspectWidth, usable.h / AspectHeight));
}

// The largest 4:3 rectangle that fits the output, centred.
SDL_Rect aspect_rect(int out_w, int out_h) {
  int w = out_w, h = out_w * 3 / 4;
  if (h > out_h) {
    h = out_h;
    w = out_h * 4 / 3;
  }
  return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

void to_argb(const FrameImage& frame, std::array<std::uint32_t, FrameBytes>& out) {
  std::array<std::uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) {
    colours[i] = 0xFF000000u | std::uint32_t{palette_component_to_8bit(frame.palette[3 * i])} << 16 |
                 std::uint32_t{palette_component_to_8bit(frame.palette[3 * i + 1])} << 8 |
                 palette_component_to_8bit(frame.palette[3 * i + 2]);
  }
  for (int i = 0; i < FrameBytes; ++i) out[i] = colours[frame.pixels[i]];
}

// Holds the show back until real time reaches the frame's virtual time, waking often enough to see
// a stop request within a frame.
void pace_frame(std::chrono::steady_clock::time_point start, std::uint64_t n, const StopRequest& stop) {
  using namespace std::chrono;
  const auto due = start + nanoseconds(static_cast<std::int64_t>(
                               n * MachineClock::DotsPerFrame * 1'000'000'000 / MachineClock::DotClock));
  while (!stop.requested()) {
    const auto now = steady_clock::now();
    if (now >= due) return;
    std::this_thread::sleep_for(std::min<nanoseconds>(due - now, milliseconds(5)));
  }
}

}  // namespace

int run_live(const HostOptions& options, StopRequest& stop) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr,
                 "mode13: no display for a window (%s): use --frames DIR or --export FILE to render "
                 "the show without one\n",
                 SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const int scale = options.scale ? options.scale : whole_scale_that_fits();
  const Uint32 flags = SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_Window* window = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        AspectWidth * scale, AspectHeight * scale, flags);
  if (!window) {
    std::fprintf(stderr, "mode13: cannot open a window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, ScreenWidth,
                                                      ScreenHeight)
                                  : nullptr;
  if (!texture) {
    std::fprintf(stderr, "mode13: cannot draw into the window: %s\n", SDL_GetError());
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  const bool vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;

  LatestFrame latest;
  std::thread show_thread([&] {
    try {
      ShowSession session(session_config_from_process(options.module_path, options.rate), stop);
      const auto start = std::chrono::steady_clock::now();
      session.on_frame([&](std::uint64_t n, const FrameImage& frame) {
        {
          std::lock_guard lock(latest.mutex);
          latest.image = frame;
          latest.number = n;
        }
        pace_frame(start, n, stop);
        return true;
      });
      session.run();
    } catch (const std::exception& e) {
      std::lock_guard lock(latest.mutex);
      latest.failure = e.what();
    }
    std::lock_guard lock(latest.mutex);
    latest.show_over = true;
  });

  static std::array<std::uint32_t, FrameBytes> argb;
  std::uint64_t shown = 0;
  while (true) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) stop.window_closed.store(true);
    }
    bool fresh = false;
    {
      std::lock_guard lock(latest.mutex);
      if (latest.show_over) break;
      if (latest.number != shown) {
        shown = latest.number;
        to_argb(latest.image, argb);
        fresh = true;
      }
    }
    if (fresh) SDL_UpdateTexture(texture, nullptr, argb.data(), ScreenWidth * 4);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    const SDL_Rect dst = aspect_rect(out_w, out_h);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    if (!vsync) SDL_Delay(4);
  }
  show_thread.join();
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  if (!latest.failure.empty()) {
    std::fprintf(stderr, "mode13: %s\n", latest.failure.c_str());
    return 1;
  }
  return exit_status_after(stop, 0);
}

}  // namespace mode13
