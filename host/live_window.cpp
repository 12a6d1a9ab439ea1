// The live window. The show is recorded on its own thread, far faster than it plays, while the
// window already plays what has come; every pause, seek, step and loop is then a read of the
// recording, so the picture and the sound at any moment are exactly the exports' for that moment.
// The sound device pulls the sound from the player's position, and the picture follows it.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/show_length.h"
#include "app/show_recording.h"
#include "host/error_line.h"
#include "host/headless.h"
#include "host/live_keys.h"
#include "host/live_player.h"
#include "host/screenshot.h"
#include "host/show_session.h"

namespace mode13 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int AspectWidth = 320;
constexpr int AspectHeight = 240;  // the 320 x 200 frame shown at 4:3
constexpr auto CursorIdle = std::chrono::seconds(2);

// Opens SDL's video on a real display only. Unless the user names a driver, SDL would fall back to
// an offscreen one and play the show to nobody; the real ones are tried quietly instead.
bool open_video() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (!asked || !*asked) {
    std::string drivers;
    if (const char* x = std::getenv("DISPLAY"); x && *x) drivers += "x11,";
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) drivers += "wayland,";
    drivers += "KMSDRM";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
  std::fprintf(
      stderr,
      "mode13: no display for a window (%s): use --frames DIR or --export FILE to render the "
      "show without one\n",
      SDL_GetError());
  return false;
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

// Whole scales in both directions, as near 4:3 as whole numbers come (5 x 6 is exact), centred.
SDL_Rect integer_rect(int out_w, int out_h) {
  int ky = std::max(1, out_h / ScreenHeight);
  int kx = std::max(1, (ky * 5 + 3) / 6);
  if (kx * ScreenWidth > out_w) {
    kx = std::max(1, out_w / ScreenWidth);
    ky = std::max(1, std::min(ky, (kx * 6 + 2) / 5));
  }
  const int w = kx * ScreenWidth, h = ky * ScreenHeight;
  return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// The window, its renderer and the two textures of the sharp scaling: the frame, and the frame at
// whole scales (nearest neighbour) from which the last, linear step reaches the final size, so no
// row is drawn higher than its neighbours.
class Screen {
 public:
  ~Screen() {
    if (sharp_) SDL_DestroyTexture(sharp_);
    if (frame_) SDL_DestroyTexture(frame_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  // Returns "" or the reason for one line.
  std::string open(const HostOptions& options) {
    const int fits = whole_scale_that_fits();
    if (options.scale > fits)
      return "--scale " + std::to_string(options.scale) +
             " is larger than the display: " + std::to_string(fits) + " is the largest that fits";
    const int scale = options.scale ? options.scale : fits;
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               AspectWidth * scale, AspectHeight * scale, flags);
    if (!window_) return std::string("cannot open a window: ") + SDL_GetError();
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_)
      frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 ScreenWidth, ScreenHeight);
    if (!frame_) return std::string("cannot draw into the window: ") + SDL_GetError();
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    integer_ = options.integer_scale;
    fullscreen_ = options.fullscreen;
    return {};
  }

  void show(const FrameImage& image) {
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = 0xFF000000u |
                   std::uint32_t{palette_component_to_8bit(image.palette[3 * i])} << 16 |
                   std::uint32_t{palette_component_to_8bit(image.palette[3 * i + 1])} << 8 |
                   palette_component_to_8bit(image.palette[3 * i + 2]);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(frame_, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < ScreenHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < ScreenWidth; ++x) row[x] = colours[image.pixels[y * ScreenWidth + x]];
    }
    SDL_UnlockTexture(frame_);
  }

  void present() {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (integer_) {
      const SDL_Rect dst = integer_rect(out_w, out_h);
      SDL_RenderCopy(renderer_, frame_, nullptr, &dst);
    } else {
      const SDL_Rect dst = aspect_rect(out_w, out_h);
      SDL_Texture* sharp = whole_scaled(dst);
      SDL_RenderCopy(renderer_, sharp ? sharp : frame_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
  }

  void toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  bool fullscreen() const { return fullscreen_; }
  void set_title(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    SDL_SetWindowTitle(window_, title.c_str());
  }

 private:
  // The frame at the smallest whole scales at least as large as `dst`; null where the renderer
  // cannot draw into a texture (the frame is then scaled in one nearest-neighbour step).
  SDL_Texture* whole_scaled(const SDL_Rect& dst) {
    const int kx = std::max(1, (dst.w + ScreenWidth - 1) / ScreenWidth);
    const int ky = std::max(1, (dst.h + ScreenHeight - 1) / ScreenHeight);
    if (!sharp_ || kx != sharp_kx_ || ky != sharp_ky_) {
      if (sharp_) SDL_DestroyTexture(sharp_);
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 ScreenWidth * kx, ScreenHeight * ky);
      sharp_kx_ = kx;
      sharp_ky_ = ky;
      if (!sharp_) return nullptr;
      SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    }
    if (SDL_SetRenderTarget(renderer_, sharp_) != 0) return nullptr;
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    return sharp_;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;
  SDL_Texture* sharp_ = nullptr;
  int sharp_kx_ = 0, sharp_ky_ = 0;
  bool integer_ = false;
  bool fullscreen_ = false;
  std::string title_;
};

// The sound device, pulling the player's sound; none when there is no device or no sound is wanted.
class SoundDevice {
 public:
  SoundDevice(LivePlayer& player, const HostOptions& options) {
    if (options.no_sound) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "mode13: no audio device (%s): playing without sound\n", SDL_GetError());
      return;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(options.rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;  // about 11 ms at 48 kHz: a seek is heard as soon as it is seen
    want.callback = [](void* to, Uint8* stream, int bytes) {
      static_cast<LivePlayer*>(to)->fill_sound(reinterpret_cast<std::int16_t*>(stream),
                                               static_cast<std::size_t>(bytes) / 4);
    };
    want.userdata = &player;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device wants, the show keeps its rate.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
      std::fprintf(stderr, "mode13: no audio device (%s): playing without sound\n", SDL_GetError());
      return;
    }
    SDL_PauseAudioDevice(device_, 0);
  }
  ~SoundDevice() {
    if (device_) SDL_CloseAudioDevice(device_);
  }
  explicit operator bool() const { return device_ != 0; }

 private:
  SDL_AudioDeviceID device_ = 0;
};

// The show's one run, on its own thread, into the recording. It holds at its last frame until the
// window is done with it, so the show shuts down (and removes its temporary file) when the window
// ends, in order, as a show that plays to the end does.
class RecordingRun {
 public:
  RecordingRun(const HostOptions& options, StopRequest& stop, ShowRecording& recording)
      : stop_(stop), recording_(recording) {
    thread_ = std::thread([this, config = session_config_from_process(
                                     options.module_path, options.rate, options.card_filter,
                                     options.card_log)] { record(config); });
  }
  ~RecordingRun() { end(); }

  // Lets the show end; waits until it has shut down.
  void end() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::string failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  void record(const SessionConfig& config) {
    try {
      ShowSession session(config, stop_);
      session.machine().gus_bus.set_output(&recording_);
      session.on_frame([this](std::uint64_t n, const FrameImage& frame) {
        recording_.add_frame(n, frame.pixels, frame.palette);
        if (n == recording_.length()) {
          recording_.finish();
          std::unique_lock lock(mutex_);
          released_changed_.wait(lock, [this] { return released_; });
        }
        return true;
      });
      session.run();
      session.machine().gus_bus.set_output(nullptr);
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex_);
      failure_ = e.what();
    }
    recording_.finish();
  }

  StopRequest& stop_;
  ShowRecording& recording_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  std::string failure_;
};

// Without a sound device the position follows the monotonic clock.
class SilentClock {
 public:
  void run(LivePlayer& player) {
    const Clock::time_point now = Clock::now();
    if (last_ != Clock::time_point{}) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_).count();
      const std::int64_t units = ns * rate_ + carry_;
      carry_ = units % 1'000'000'000;
      player.advance(static_cast<std::size_t>(units / 1'000'000'000));
    }
    last_ = now;
  }
  explicit SilentClock(std::uint32_t rate) : rate_(rate) {}

 private:
  std::int64_t rate_;
  std::int64_t carry_ = 0;
  Clock::time_point last_{};
};

// Hides the pointer in fullscreen, and in a window once it has rested a while.
class Cursor {
 public:
  void moved() { last_move_ = Clock::now(); }
  void update(bool fullscreen) {
    const bool show = !fullscreen && Clock::now() - last_move_ < CursorIdle;
    if (show != shown_) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    shown_ = show;
  }

 private:
  Clock::time_point last_move_ = Clock::now();
  bool shown_ = true;
};

// The window's state between passes of its loop.
struct LiveWindow {
  LiveWindow(Screen& s, LivePlayer& p, const ShowRecording& r, StopRequest& st)
      : screen(s), player(p), recording(r), stop(st), reader(r) {}
  Screen& screen;
  LivePlayer& player;
  const ShowRecording& recording;
  StopRequest& stop;
  FrameReader reader;
  FrameImage image;
  std::uint64_t shown = 0;  // the frame in the texture
  Cursor cursor;
  bool quit = false;
};

void take_screenshot(LiveWindow& w) {
  if (!w.shown) return;
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  const Screenshot shot = save_screenshot(ec ? std::string(".") : here, w.shown, w.image);
  print_error_line(shot.error.empty()
                       ? "screenshot of frame " + std::to_string(w.shown) + ": " + shot.path
                       : "screenshot: " + shot.error);
}

void handle_events(LiveWindow& w) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) w.stop.window_closed.store(true);
    if (e.type == SDL_MOUSEMOTION) w.cursor.moved();
    if (e.type != SDL_KEYDOWN) continue;
    const PlayerAction action =
        action_for_key(e.key.keysym.sym, e.key.keysym.mod, e.key.repeat != 0);
    switch (action) {
      case PlayerAction::Quit:
        w.quit = true;
        break;
      case PlayerAction::ToggleFullscreen:
        w.screen.toggle_fullscreen();
        break;
      case PlayerAction::Screenshot:
        take_screenshot(w);
        break;
      default:
        w.player.apply(action);
        break;
    }
  }
}

// Puts the player's frame into the texture when it is recorded and not there yet.
void follow_player(LiveWindow& w, const PlayerView& view) {
  if (view.frame == w.shown) return;
  const auto* pixels = w.reader.read(view.frame);
  if (!pixels) return;
  w.image.pixels = *pixels;
  const auto palette = w.recording.palette(view.frame);
  std::copy(palette.begin(), palette.end(), w.image.palette.begin());
  w.shown = view.frame;
  w.screen.show(w.image);
}

// One pass a refresh of the display until the show ends, is ended, or its window closes.
void play(LiveWindow& w, SilentClock* silent) {
  while (!w.quit && !w.stop.requested()) {
    const auto pass_start = Clock::now();
    handle_events(w);
    if (silent) silent->run(w.player);
    const PlayerView view = w.player.view();
    if (view.ended) break;
    follow_player(w, view);
    w.screen.set_title(player_title(view, w.recording));
    w.cursor.update(w.screen.fullscreen());
    w.screen.present();
    // A present that does not wait for the display's refresh (no vsync, or a driver that claims it
    // and returns at once) would spin a core: a pass takes at least 4 ms, still faster than frames
    // come.
    const auto spent = Clock::now() - pass_start;
    if (spent < std::chrono::milliseconds(4))
      std::this_thread::sleep_for(std::chrono::milliseconds(4) - spent);
  }
}

}  // namespace

int run_live(const HostOptions& options, StopRequest& stop) {
  if (!open_video()) return 1;
  int status = 0;
  {
    Screen screen;
    if (const std::string problem = screen.open(options); !problem.empty()) {
      print_error_line(problem);
      status = problem.rfind("--scale", 0) == 0 ? 2 : 1;
    } else {
      ShowRecording recording(ShowFrames, options.rate);
      RecordingRun run(options, stop, recording);
      LivePlayer player(recording, options.from_frame, options.loop);
      {
        SoundDevice sound(player, options);
        SilentClock silent(options.rate);
        LiveWindow w(screen, player, recording, stop);
        play(w, sound ? nullptr : &silent);
        // Esc or q ends the show as a closed window does: in order, exit 0.
        if (w.quit) stop.window_closed.store(true);
      }
      run.end();
      if (const std::string failure = run.failure(); !failure.empty()) {
        print_error_line(failure);
        status = 1;
      }
    }
  }
  SDL_Quit();
  return status ? status : exit_status_after(stop, 0);
}

}  // namespace mode13
