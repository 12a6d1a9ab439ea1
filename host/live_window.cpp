// The live window: the show runs on its own thread, paced by the machine clock against real time;
// the main thread shows the newest frame on every refresh of the host display.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "host/error_line.h"
#include "host/headless.h"
#include "host/show_session.h"
#include "platform/machine_clock.h"

namespace mode13 {

namespace {

constexpr int AspectWidth = 320;
constexpr int AspectHeight = 240;  // the 320 x 200 frame shown at 4:3

// The frames the show has made and the window has not yet passed: the show runs up to the audio
// latency ahead of what is heard, and the window shows each frame once the sound reaches its time.
struct FrameRing {
  static constexpr std::size_t Size = 32;
  std::mutex mutex;
  std::array<FrameImage, Size> images;
  std::array<std::uint64_t, Size> numbers{};
  std::uint64_t newest = 0;
  bool show_over = false;
  std::string failure;

  void put(std::uint64_t n, const FrameImage& frame) {
    std::lock_guard lock(mutex);
    images[n % Size] = frame;
    numbers[n % Size] = n;
    newest = n;
  }
  // The newest frame not later than `limit`, if it is still held.
  bool take(std::uint64_t limit, std::uint64_t already_shown, FrameImage& out, std::uint64_t& n) {
    std::lock_guard lock(mutex);
    const std::uint64_t want = std::min(limit, newest);
    if (want == 0 || want <= already_shown || numbers[want % Size] != want) return false;
    out = images[want % Size];
    n = want;
    return true;
  }
};

// The sound device, fed from the card as the machine produces sound; how much of it has been heard
// is the live run's clock.
class AudioQueue final : public SoundOutput {
 public:
  AudioQueue(SDL_AudioDeviceID device, std::uint32_t rate) : device_(device), rate_(rate) {}
  void write_frames(const std::int16_t* interleaved, std::size_t frames) override {
    SDL_QueueAudio(device_, interleaved, static_cast<Uint32>(frames * 4));
    total_ += static_cast<std::int64_t>(frames);
  }
  std::int64_t queued() const { return SDL_GetQueuedAudioSize(device_) / 4; }
  std::int64_t heard() const { return total_.load() - queued(); }
  std::uint32_t rate() const { return rate_; }

 private:
  SDL_AudioDeviceID device_;
  std::uint32_t rate_;
  std::atomic<std::int64_t> total_{0};
};

SDL_AudioDeviceID open_audio(std::uint32_t rate) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "mode13: no audio device (%s): playing without sound\n", SDL_GetError());
    return 0;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device wants, the machine keeps its rate.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    std::fprintf(stderr, "mode13: no audio device (%s): playing without sound\n", SDL_GetError());
    return 0;
  }
  SDL_PauseAudioDevice(device, 0);
  return device;
}

// The number of the newest frame whose time has come.
std::uint64_t frames_due(std::int64_t sound_frames_heard, std::uint32_t rate) {
  if (sound_frames_heard <= 0) return 0;
  return static_cast<std::uint64_t>(static_cast<Wide>(sound_frames_heard) * MachineClock::DotClock /
                                    (static_cast<Wide>(rate) * MachineClock::DotsPerFrame));
}

std::uint64_t frames_due(std::chrono::steady_clock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  return static_cast<std::uint64_t>(static_cast<Wide>(ns) * MachineClock::DotClock /
                                    (static_cast<Wide>(1'000'000'000) * MachineClock::DotsPerFrame));
}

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

// Holds the show back so that it runs at most `ahead` frames ahead of what is seen and heard,
// waking often enough to see a stop request within a frame.
constexpr std::uint64_t FramesAhead = 6;  // about 86 ms of sound queued

void pace_frame(std::uint64_t n, const AudioQueue* audio, std::chrono::steady_clock::time_point start,
                const StopRequest& stop) {
  while (!stop.requested()) {
    const std::uint64_t due = audio ? frames_due(audio->heard(), audio->rate()) : frames_due(start);
    if (n <= due + (audio ? FramesAhead : 0)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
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

  const SDL_AudioDeviceID device = options.no_sound ? 0 : open_audio(options.rate);
  std::unique_ptr<AudioQueue> audio = device ? std::make_unique<AudioQueue>(device, options.rate) : nullptr;
  const auto start = std::chrono::steady_clock::now();

  FrameRing ring;
  std::thread show_thread([&] {
    try {
      ShowSession session(session_config_from_process(options.module_path, options.rate), stop);
      if (audio) session.machine().gus_bus.set_output(audio.get());
      session.on_frame([&](std::uint64_t n, const FrameImage& frame) {
        ring.put(n, frame);
        pace_frame(n, audio.get(), start, stop);
        return true;
      });
      session.run();
      session.machine().gus_bus.set_output(nullptr);
    } catch (const std::exception& e) {
      std::lock_guard lock(ring.mutex);
      ring.failure = e.what();
    }
    std::lock_guard lock(ring.mutex);
    ring.show_over = true;
  });

  static std::array<std::uint32_t, FrameBytes> argb;
  static FrameImage image;
  std::uint64_t shown = 0;
  std::chrono::steady_clock::time_point over_at{};
  while (true) {
    const auto pass_start = std::chrono::steady_clock::now();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) stop.window_closed.store(true);
    }
    bool over = false;
    {
      std::lock_guard lock(ring.mutex);
      over = ring.show_over;
    }
    // At the end the last sound still plays out (at most half a second) before the window closes.
    if (over) {
      const auto now = std::chrono::steady_clock::now();
      if (over_at == std::chrono::steady_clock::time_point{}) over_at = now;
      if (!audio || stop.requested() || audio->queued() == 0 ||
          now - over_at > std::chrono::milliseconds(500))
        break;
    }
    const std::uint64_t due = audio ? frames_due(audio->heard(), audio->rate()) : frames_due(start);
    std::uint64_t n = 0;
    if (ring.take(due, shown, image, n)) {
      shown = n;
      to_argb(image, argb);
      SDL_UpdateTexture(texture, nullptr, argb.data(), ScreenWidth * 4);
    }
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    const SDL_Rect dst = aspect_rect(out_w, out_h);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    // A present that does not wait for the display's refresh (no vsync, or a driver that claims it
    // and returns at once) would spin a core: a pass takes at least 4 ms, still faster than frames come.
    const auto pass_end = std::chrono::steady_clock::now();
    if (pass_end - pass_start < std::chrono::milliseconds(4))
      std::this_thread::sleep_for(std::chrono::milliseconds(4) - (pass_end - pass_start));
  }
  show_thread.join();
  if (device) SDL_CloseAudioDevice(device);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  if (!ring.failure.empty()) {
    print_error_line(ring.failure);
    return 1;
  }
  return exit_status_after(stop, 0);
}

}  // namespace mode13
