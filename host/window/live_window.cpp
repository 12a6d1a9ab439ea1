// The live window. The show is recorded on its own thread, far faster than it plays, while the
// window already plays what has come; every pause, seek, step and loop is then a read of the
// recording, so the picture and the sound at any moment are exactly the exports' for that moment.
// The sound device pulls the sound from the player's position, and the picture follows it.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/live_player.h"
#include "app/show_length.h"
#include "app/show_recording.h"
#include "host/common/error_line.h"
#include "host/common/show_session.h"
#include "host/common/stop_request.h"
#include "host/common/window_module.h"
#include "host/window/integer_scale.h"
#include "host/window/live_keys.h"
#include "host/window/live_scaling.h"
#include "host/window/live_window_display.h"
#include "host/window/overlay.h"
#include "host/window/overlay_text.h"
#include "host/window/screenshot.h"
#include "host/window/seek_bar.h"
#include "host/window/study_sound.h"
#include "host/window/study_view.h"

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
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x = x && *x, has_wayland = wayland && *wayland;
  if (!asked || !*asked) {
    std::string drivers;
    if (has_x) drivers += "x11,";
    if (has_wayland) drivers += "wayland,";
    drivers += "KMSDRM";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
  // The reason names the display tried, as the user set it.
  std::string why;
  if (asked && *asked) why = std::string("SDL_VIDEODRIVER=") + asked + ": " + SDL_GetError();
  else if (has_x) why = std::string("cannot open DISPLAY ") + x;
  else if (has_wayland) why = std::string("cannot open WAYLAND_DISPLAY ") + wayland;
  else why = "DISPLAY is not set";
  std::fprintf(stderr,
               "mode13: no display to open a window on (%s); --export FILE or --frames DIR render "
               "without one\n",
               why.c_str());
  return false;
}

// Room a window manager's frame takes around a window, so that the default window with its title
// bar fits the display's usable area: generous for the common ones (a title bar of 24 to 40
// pixels, thin borders).
constexpr int DecorationWidth = 16;
constexpr int DecorationHeight = 48;

// The display's usable area (without panels and docks) less the window's frame.
SDL_Rect room_for_a_window() {
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  return {0, 0, std::max(AspectWidth, usable.w - DecorationWidth),
          std::max(AspectHeight, usable.h - DecorationHeight)};
}

int whole_scale_that_fits(const SDL_Rect& room) {
  return std::max(1, std::min(room.w / AspectWidth, room.h / AspectHeight));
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

// Whole scales on both axes near 4:3, centred; none where no such pair fits.
std::optional<SDL_Rect> integer_rect(int out_w, int out_h) {
  const auto pair = integer_scale_for(out_w, out_h);
  if (!pair) return std::nullopt;
  return SDL_Rect{(out_w - pair->width()) / 2, (out_h - pair->height()) / 2, pair->width(),
                  pair->height()};
}

// The size the window opens at; "" or the reason for one line when the scale asked for is too
// large. With --integer the window takes the largest whole pair near 4:3 that fits.
std::string window_size(const HostOptions& options, int& width, int& height) {
  const SDL_Rect room = room_for_a_window();
  const int fits = whole_scale_that_fits(room);
  if (options.scale > fits)
    return "--scale " + std::to_string(options.scale) +
           " is larger than the display: " + std::to_string(fits) + " is the largest that fits";
  const int scale = options.scale ? options.scale : fits;
  width = AspectWidth * scale;
  height = AspectHeight * scale;
  if (options.integer_scale && !options.scale) {
    if (const auto pair = integer_scale_for(room.w, room.h)) {
      width = pair->width();
      height = pair->height();
    }
  }
  return {};
}

// Whether an OpenGL renderer draws on the processor after all (Mesa's llvmpipe or softpipe, as
// under Xvfb or in a virtual machine without a graphics driver): it costs far more a frame than
// writing the window's own pixels does.
bool draws_on_the_processor(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  // The renderer's context is current on this thread.
  using GetString = const unsigned char* (*)(unsigned);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get_string ? get_string(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const std::string renderer_name(reinterpret_cast<const char*>(name));
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"})
    if (renderer_name.find(software) != std::string::npos) return true;
  return false;
}

// The window and how the frame gets onto it. With a graphics processor: a renderer and the two
// textures of the sharp scaling, the frame and the frame at whole scales (nearest neighbour) from
// which the last, linear step reaches the final size, so no row is drawn higher than its
// neighbours. Without one: the same sharp scaling done once a frame straight into the window's own
// pixels, which costs less than a software renderer's clear, two scaled copies and a blit.
class Screen {
 public:
  ~Screen() {
    if (converted_) SDL_FreeSurface(converted_);
    if (sharp_) SDL_DestroyTexture(sharp_);
    if (frame_) SDL_DestroyTexture(frame_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  // Returns "" or the reason for one line.
  std::string open(const HostOptions& options, int width, int height) {
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, flags);
    if (!window_) return std::string("cannot open a window: ") + SDL_GetError();
    integer_ = options.integer_scale;
    fullscreen_ = options.fullscreen;
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    // A renderer the user names is the one; otherwise none is set up where there plainly is no
    // graphics processor, and one that only claims a graphics processor gives way below.
    const bool software =
        driver ? SDL_strcasecmp(driver, "software") == 0 : no_graphics_processor(window_);
    if (!software)
      renderer_ =
          SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ && !driver && draws_on_the_processor(renderer_)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
    if (renderer_) {
      frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 ScreenWidth, ScreenHeight);
      if (!frame_) return std::string("cannot draw into the window: ") + SDL_GetError();
      SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
      return {};
    }
    // The window's pixels as the display's own, not through a renderer SDL would otherwise put
    // behind them (unless the user asks for that).
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (!SDL_GetWindowSurface(window_))
      return std::string("cannot draw into the window: ") + SDL_GetError();
    return {};
  }

  // The frame to draw from now on; it stays the caller's and must live as long as it is shown.
  void show(const FrameImage& image) {
    image_ = &image;
    if (!renderer_) return;
    const std::array<std::uint32_t, 256> colours = palette_argb(image.palette);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(frame_, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < ScreenHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < ScreenWidth; ++x) row[x] = colours[image.pixels[y * ScreenWidth + x]];
    }
    SDL_UnlockTexture(frame_);
  }

  // Draws the frame onto the window, and the overlay over it: when either is new, or the window was
  // uncovered or resized.
  void draw(Overlay* overlay) {
    if (!image_) return;
    if (renderer_) draw_with_renderer(overlay);
    else draw_on_window_pixels(overlay);
  }
  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  // Where the picture was drawn last, in the window's pixels.
  const SDL_Rect& picture() const { return picture_; }

  void toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  bool fullscreen() const { return fullscreen_; }
  // Whether the study view's panels take their room beside the picture (in a window, not in
  // fullscreen, where they lie over it).
  void set_study_beside(bool beside) { study_beside_ = beside; }
  void set_title(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    SDL_SetWindowTitle(window_, title.c_str());
  }

 private:
  void draw_with_renderer(Overlay* overlay) {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    out_w -= study_side(out_w);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (const auto whole = integer_ ? integer_for(out_w, out_h) : std::nullopt) {
      picture_ = *whole;
      SDL_RenderCopy(renderer_, frame_, nullptr, &picture_);
    } else {
      picture_ = aspect_rect(out_w, out_h);
      SDL_Texture* sharp = whole_scaled(picture_);
      SDL_RenderCopy(renderer_, sharp ? sharp : frame_, nullptr, &picture_);
    }
    if (overlay) overlay->draw(picture_, nullptr);
    SDL_RenderPresent(renderer_);
  }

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

  void draw_on_window_pixels(Overlay* overlay) {
    // After a resize SDL hands out a new surface of the new size.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    const int room_w = surface->w - study_side(surface->w);
    const auto whole = integer_ ? integer_for(room_w, surface->h) : std::nullopt;
    const SDL_Rect dst = whole ? *whole : aspect_rect(room_w, surface->h);
    if (dst.w <= 0 || dst.h <= 0) return;
    picture_ = dst;
    if (!scaler_ || scaler_->width() != dst.w || scaler_->height() != dst.h)
      scaler_.emplace(dst.w, dst.h);
    // The borders, where the window is not 4:3 (or not a whole multiple with --integer).
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    const SDL_Rect borders[] = {{0, 0, surface->w, dst.y},
                                {0, dst.y + dst.h, surface->w, surface->h - dst.y - dst.h},
                                {0, dst.y, dst.x, dst.h},
                                {dst.x + dst.w, dst.y, surface->w - dst.x - dst.w, dst.h}};
    for (const SDL_Rect& b : borders)
      if (b.w > 0 && b.h > 0) SDL_FillRect(surface, &b, black);
    // The scaler writes blue, green, red and one more byte: straight into the window when its
    // pixels are laid out so, else through a surface of that layout that SDL converts.
    const SDL_PixelFormat* f = surface->format;
    const bool same_layout = f->BytesPerPixel == 4 && SDL_BYTEORDER == SDL_LIL_ENDIAN &&
                             f->Rmask == 0x00FF0000u && f->Gmask == 0x0000FF00u &&
                             f->Bmask == 0x000000FFu;
    if (same_layout) {
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
      auto* pixels = static_cast<std::uint8_t*>(surface->pixels) +
                     static_cast<std::ptrdiff_t>(dst.y) * surface->pitch + 4 * dst.x;
      scaler_->draw(*image_, pixels, surface->pitch);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      if (!converted_ || converted_->w != dst.w || converted_->h != dst.h) {
        if (converted_) SDL_FreeSurface(converted_);
        converted_ = SDL_CreateRGBSurfaceWithFormat(0, dst.w, dst.h, 32, SDL_PIXELFORMAT_BGRA32);
        if (!converted_) return;
      }
      scaler_->draw(*image_, static_cast<std::uint8_t*>(converted_->pixels), converted_->pitch);
      SDL_Rect to = dst;
      SDL_BlitSurface(converted_, nullptr, surface, &to);
    }
    if (overlay) overlay->draw(picture_, surface);
    SDL_UpdateWindowSurface(window_);
  }

  // --integer's rectangle, or none with one line saying why (once for each size that has none).
  std::optional<SDL_Rect> integer_for(int w, int h) {
    const auto r = integer_rect(w, h);
    if (!r && (w != refused_w_ || h != refused_h_)) {
      refused_w_ = w;
      refused_h_ = h;
      print_error_line(integer_scale_problem(w, h));
    }
    return r;
  }

  int refused_w_ = 0, refused_h_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;
  SDL_Texture* sharp_ = nullptr;
  int sharp_kx_ = 0, sharp_ky_ = 0;
  std::optional<LiveScaler> scaler_;
  SDL_Surface* converted_ = nullptr;
  const FrameImage* image_ = nullptr;
  SDL_Rect picture_{};
  bool integer_ = false;
  bool fullscreen_ = false;
  bool study_beside_ = false;
  // The study view's room at the right of an output `out_w` pixels wide, in its pixels.
  int study_side(int out_w) const {
    if (!study_beside_ || fullscreen_) return 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w <= 0) return 0;
    return std::min(out_w / 2, StudyView::side_width(h) * out_w / w);
  }
  std::string title_;
};

// ALSA's library writes its own lines to stderr when there is no device (eight of them before
// SDL's error comes back): the program's one line says it instead. The handler is the library's
// own hook for that; SDL loads the same library, which stays loaded here.
void ignore_alsa_line(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  void* alsa = SDL_LoadObject("libasound.so.2");
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  const auto set_handler =
      reinterpret_cast<int (*)(Handler)>(SDL_LoadFunction(alsa, "snd_lib_error_set_handler"));
  if (set_handler) set_handler(ignore_alsa_line);
}

// The sound device, pulling the player's sound; none when there is no device or no sound is wanted.
class SoundDevice {
 public:
  SoundDevice(LivePlayer& player, const HostOptions& options) {
    if (options.no_sound) return;
    quiet_alsa();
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
      session.record(recording_, [this](std::uint64_t n) {
        if (n == recording_.length()) {
          recording_.finish();
          std::unique_lock lock(mutex_);
          released_changed_.wait(lock, [this] { return released_; });
        }
      });
      session.run();
      // A window closed by its user ends the run well; a signal does not.
      if (const std::string failure = stop_.signal.load() ? "" : session.finish_card_log();
          !failure.empty())
        throw std::runtime_error(failure);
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

// Hides the pointer once it has rested a while, in a window and in fullscreen alike; a move shows
// it (and the seek bar) again.
class Cursor {
 public:
  void moved() { last_move_ = Clock::now(); }
  void update() {
    const bool show = Clock::now() - last_move_ < CursorIdle;
    if (show != shown_) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    shown_ = show;
  }
  // When it is to be hidden next, or never while it is hidden already.
  std::optional<Clock::time_point> next_change() const {
    if (!shown_) return std::nullopt;
    return last_move_ + CursorIdle;
  }

 private:
  Clock::time_point last_move_ = Clock::now();
  bool shown_ = true;
};

// The window's state between passes of its loop.
struct LiveWindow {
  LiveWindow(Screen& s, LivePlayer& p, const ShowRecording& r, StopRequest& st)
      : screen(s),
        player(p),
        recording(r),
        stop(st),
        reader(r),
        overlay(s.window(), s.renderer()),
        study(r) {
    overlay.add(study);
    overlay.add(bar);
    overlay.add(messages);
    overlay.add(help);
    bar.set_length(r.length());
    std::vector<std::uint64_t> marks;
    for (const SceneStart& scene : ShowScenes) marks.push_back(scene.first_frame);
    bar.set_marks(std::move(marks));
    bar.set_label([&r](std::uint64_t n) {
      return clock_text(r.first_sound_of(n), r.rate()) + "   frame " + std::to_string(n) + "   " +
             ShowScenes[scene_of_frame(n)].name;
    });
    std::vector<std::pair<std::string, std::string>> lines{{"", "Keys"}};
    for (const KeyHelpLine& l : key_help_lines()) lines.emplace_back(l.keys, l.help);
    lines.emplace_back("", "Mouse");
    lines.emplace_back("click", "pause / resume");
    lines.emplace_back("double click", "fullscreen on / off");
    lines.emplace_back("wheel", "5 s back / forward");
    lines.emplace_back("the bar at the bottom", "click or drag to seek (it shows on a move)");
    lines.emplace_back("study view (Tab)", "click a row or a scene: go there");
    lines.emplace_back("", "click a channel's header: mute it (Ctrl: play it alone)");
    lines.emplace_back("", "Any key hides this.");
    help.set_lines(std::move(lines));
  }
  Screen& screen;
  LivePlayer& player;
  const ShowRecording& recording;
  StopRequest& stop;
  FrameReader reader;
  FrameImage image;
  std::uint64_t shown = 0;  // the frame in `image`
  Cursor cursor;
  KeyMap keys{SDL_GetKeyFromName};
  Overlay overlay;
  SeekBar bar;
  MessageLayer messages;
  TextBoxLayer help;
  StudyView study;
  ChannelSoundMaker sound_maker;
  SessionConfig session;       // the show's run, for making its sound again
  std::uint32_t muted = 0;     // the channels left out of the sound playing now
  std::uint32_t muting = 0;    // the ones the sound being made leaves out
  bool clock_line = false;     // o: the time, frame and scene stay on the picture
  bool overlay_shown = false;  // the overlay was on the picture when it was drawn last
  std::optional<Clock::time_point> overlay_due;  // when the overlay drawn last changes by itself
  bool quit = false;
  bool destroyed = false;  // by another client of the display: it is not there to draw on
  bool redraw = false;  // uncovered, resized, turned fullscreen or the overlay changed: draw again
};

// The sound device's thread wakes the window's with this event when the picture is to move on.
class Wakeup {
 public:
  Wakeup() : type_(SDL_RegisterEvents(1)) {}
  void send() {
    if (type_ == static_cast<Uint32>(-1) || pending_.exchange(true)) return;
    SDL_Event e{};
    e.type = type_;
    SDL_PushEvent(&e);
  }
  // The event came, or the window looks anyway: the next change sends one again.
  void received() { pending_.store(false); }

 private:
  Uint32 type_;
  std::atomic<bool> pending_{false};
};

// Puts the player's frame into the window's image when it is recorded and not there yet; whether
// it did.
bool follow_player(LiveWindow& w, const PlayerView& view) {
  if (view.frame == w.shown) return false;
  const auto* pixels = w.reader.read(view.frame);
  if (!pixels) return false;
  w.image.pixels = *pixels;
  const auto palette = w.recording.palette(view.frame);
  std::copy(palette.begin(), palette.end(), w.image.palette.begin());
  w.shown = view.frame;
  w.screen.show(w.image);
  return true;
}

// The frame the player is at: a seek and a screenshot may come in one batch of events.
void take_screenshot(LiveWindow& w) {
  // Just after a seek the frame may not be recorded yet: it comes within moments (the show records
  // far faster than it plays), and the screenshot is of that frame.
  const PlayerView view = w.player.view();
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while (w.recording.frames_recorded() < view.frame && !w.recording.finished() &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (follow_player(w, view)) w.redraw = true;
  if (!w.shown) return;
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  const Screenshot shot = save_screenshot(ec ? std::string(".") : here, w.shown, w.image);
  print_error_line(shot.error.empty()
                       ? "screenshot of frame " + std::to_string(w.shown) + ": " + shot.path
                       : "screenshot: " + shot.error);
  const std::filesystem::path path(shot.path);
  w.messages.show(shot.error.empty() ? "screenshot " + path.filename().string() + " in " +
                                           path.parent_path().string()
                                     : "screenshot failed: " + shot.error,
                  Clock::now());
}

// The study view opens beside the picture, the window widening for it (as far as the display has
// room), and closes again; in fullscreen it lies over the picture.
void toggle_study_view(LiveWindow& w) {
  const bool open = !w.study.open();
  w.study.set_open(open);
  if (open && w.shown) w.study.set_frame(w.shown, w.image);
  w.redraw = true;
  if (w.screen.fullscreen()) {
    w.screen.set_study_beside(open);
    return;
  }
  SDL_Window* window = w.screen.window();
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  const int side = StudyView::side_width(height);
  int target = open ? width + side : std::max(ScreenWidth, width - side);
  SDL_Rect usable{};
  if (open && SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable) == 0 &&
      usable.w > 0) {
    target = std::min(target, usable.w);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    if (x + target > usable.x + usable.w)
      SDL_SetWindowPosition(window, usable.x + usable.w - target, y);
  }
  w.screen.set_study_beside(open);
  SDL_SetWindowSize(window, target, height);
}

// What the study view asked for (a seek, channels muted), and the sound made again without the
// muted channels once it is there: playing goes on at the same moment with it.
void follow_study_view(LiveWindow& w) {
  if (const auto n = w.study.take_seek()) w.player.seek_to_frame(*n);
  if (const auto mute = w.study.take_mute(); mute && *mute != w.muting) {
    w.muting = *mute;
    if (*mute == 0) {
      w.sound_maker.cancel();
      w.player.use_sound(nullptr);
      w.muted = 0;
    } else {
      w.sound_maker.start(w.session, *mute, w.recording.sound_length());
    }
    w.redraw = true;
  }
  if (auto made = w.sound_maker.take()) {
    if (made->first) {
      w.player.use_sound(std::move(made->first));
      w.muted = made->second;
    } else {
      w.messages.show("the sound without those channels could not be made", Clock::now());
      w.muting = w.muted;
    }
    w.redraw = true;
  }
  w.study.set_sound_note(channel_sound_note(w.muting, w.muted));
  w.study.set_muted(w.muting);
  w.study.set_beside(!w.screen.fullscreen());
  if (w.shown && w.study.open()) w.study.set_frame(w.shown, w.image);
}

// A player's action with its answer on the picture.
void act(LiveWindow& w, PlayerAction action) {
  w.player.apply(action);
  if (const std::string said = player_feedback(action, w.player.view(), w.recording); !said.empty())
    w.messages.show(said, Clock::now());
  w.redraw = true;
}

// The mouse as players have it: a click on the picture pauses, a double click turns fullscreen on
// or off, the wheel seeks 5 s, and the bar at the foot seeks to the frame under the pointer.
void handle_mouse(LiveWindow& w, const SDL_Event& e) {
  const Clock::time_point now = Clock::now();
  switch (e.type) {
    case SDL_MOUSEMOTION:
      w.cursor.moved();
      w.bar.pointer_moved(e.motion.x, e.motion.y, now);
      if (const auto n = w.bar.drag(e.motion.x)) w.player.seek_to_frame(*n);
      w.redraw = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      w.cursor.moved();
      if (w.help.open()) {
        w.help.set_open(false);
      } else if (const auto n = w.bar.press(e.button.x, e.button.y, now)) {
        w.player.seek_to_frame(*n);
      } else if (e.button.clicks % 2 == 0) {
        // The first click of the two paused or resumed: undone, so only fullscreen changes.
        w.player.apply(PlayerAction::TogglePause);
        w.messages.show("", now);
        w.screen.toggle_fullscreen();
      } else {
        act(w, PlayerAction::TogglePause);
      }
      w.redraw = true;
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) w.bar.release();
      break;
    case SDL_MOUSEWHEEL: {
      const int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (y) act(w, y > 0 ? PlayerAction::Forward5s : PlayerAction::Back5s);
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
        w.bar.pointer_left();
        w.redraw = true;
      }
      break;
    default:
      break;
  }
}

void handle_event(LiveWindow& w, const SDL_Event& e) {
  // A widget of the overlay under the pointer takes its clicks, and the study view all of its own.
  const bool on_study =
      (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEWHEEL) &&
      w.study.contains(e.type == SDL_MOUSEWHEEL ? e.wheel.mouseX : e.button.x,
                       e.type == SDL_MOUSEWHEEL ? e.wheel.mouseY : e.button.y);
  if (!w.overlay.handle(e) && !on_study) handle_mouse(w, e);
  if (e.type == SDL_QUIT) w.stop.window_closed.store(true);
  if (destroyed_from_outside(e, w.screen.window())) w.destroyed = true;
  if (e.type == SDL_WINDOWEVENT &&
      (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
    w.redraw = true;
  if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) w.redraw = true;
  if (e.type != SDL_KEYDOWN) return;
  const PlayerAction action =
      w.keys.action_for_key(e.key.keysym.sym, e.key.keysym.mod, e.key.repeat != 0);
  // Help stays until a key: that key puts it away and does nothing else.
  if (w.help.open() && !e.key.repeat) {
    const bool modifier_alone = e.key.keysym.sym == SDLK_LSHIFT ||
                                e.key.keysym.sym == SDLK_RSHIFT || e.key.keysym.sym == SDLK_LCTRL ||
                                e.key.keysym.sym == SDLK_RCTRL || e.key.keysym.sym == SDLK_LALT ||
                                e.key.keysym.sym == SDLK_RALT;
    if (!modifier_alone) {
      w.help.set_open(false);
      w.redraw = true;
    }
    return;
  }
  if (action != PlayerAction::None) w.redraw = true;
  switch (action) {
    case PlayerAction::Quit:
      w.quit = true;
      break;
    case PlayerAction::LeaveFullscreenOrQuit:
      if (w.screen.fullscreen()) {
        w.screen.toggle_fullscreen();
        w.redraw = true;
      } else {
        w.quit = true;
      }
      break;
    case PlayerAction::ToggleFullscreen:
      w.screen.toggle_fullscreen();
      w.redraw = true;
      break;
    case PlayerAction::Screenshot:
      take_screenshot(w);
      break;
    case PlayerAction::ToggleHelp:
      w.help.set_open(true);
      w.messages.show("", Clock::now());
      break;
    case PlayerAction::ToggleClock:
      w.clock_line = !w.clock_line;
      break;
    case PlayerAction::ToggleStudyView:
      toggle_study_view(w);
      break;
    default:
      act(w, action);
      break;
  }
}

// Waits up to `ms` for an event, then handles it and every other one that has come.
void handle_events(LiveWindow& w, int ms) {
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, ms)) return;
  do handle_event(w, e);
  while (SDL_PollEvent(&e));
}

// Draws the player's first frame as soon as the show has recorded it.
void first_frame(LiveWindow& w) {
  while (!w.quit && !w.stop.requested()) {
    if (follow_player(w, w.player.view())) {
      w.screen.draw(&w.overlay);
      return;
    }
    if (w.recording.finished()) return;  // cut short: the player ends where the recording does
    handle_events(w, 1);
  }
}

// How long the window may sleep before it has anything to do, unless an event comes first: until
// the next frame is due by the clock without a sound device, until the pointer is to be hidden, or
// a moment while the frame wanted is not recorded yet. Never long, so that a signal's request to
// stop is seen soon.
int wait_ms(LiveWindow& w, const PlayerView& view, bool silent) {
  using std::chrono::milliseconds;
  milliseconds wait(100);
  if (view.frame != w.shown) wait = milliseconds(1);
  if (silent && !view.paused && !view.ended) {
    const std::int64_t due = w.recording.first_sound_of(view.frame + 1) - view.position;
    const std::int64_t rate = w.recording.rate();
    wait = std::min(wait, milliseconds(std::max<std::int64_t>(1, (due * 1000 + rate - 1) / rate)));
  }
  if (const auto hide = w.cursor.next_change()) {
    const auto left = std::chrono::ceil<milliseconds>(*hide - Clock::now());
    wait = std::clamp(left, milliseconds(0), wait);
  }
  if (const auto change = w.overlay.next_change(Clock::now())) {
    const auto left = std::chrono::ceil<milliseconds>(*change - Clock::now());
    wait = std::clamp(left, milliseconds(0), wait);
  }
  return static_cast<int>(wait.count());
}

// Until the show ends, is ended, or its window closes: each pass waits for an event (a key, the
// window, the sound device moving the picture on) or the next moment something is due, and draws
// only a new frame, or the same one again where the window needs it.
void play(LiveWindow& w, Wakeup& wakeup, SilentClock* silent) {
  while (!w.quit && !w.destroyed && !w.stop.requested()) {
    // Before the look at the player: a frame that moves on after it sends its event again.
    wakeup.received();
    if (silent) silent->run(w.player);
    const PlayerView view = w.player.view();
    if (view.ended) break;
    if (follow_player(w, view)) w.redraw = true;
    follow_study_view(w);
    w.screen.set_title(player_title(view, w.recording));
    w.cursor.update();
    w.messages.set_status(w.clock_line ? player_clock_line(view, w.recording) : "");
    w.bar.set_position(view.frame);
    w.bar.set_pinned(view.paused);
    // The overlay changes by itself as a message fades, and once more as it goes.
    const Clock::time_point now = Clock::now();
    const bool overlay_now = w.overlay.visible(now);
    if (overlay_now != w.overlay_shown) w.redraw = true;
    if (overlay_now && w.overlay_due && now >= *w.overlay_due) w.redraw = true;
    if (w.redraw) {
      w.screen.draw(&w.overlay);
      w.overlay_shown = overlay_now;
      w.overlay_due = w.overlay.next_change(now);
    }
    w.redraw = false;
    handle_events(w, wait_ms(w, view, silent != nullptr));
  }
}

}  // namespace

namespace {

// What ends the show when the X server goes away under the window: Xlib's handler for that may
// not return, so it is called from there, as the last thing the program does.
struct LostDisplay {
  StopRequest* stop = nullptr;
  RecordingRun* run = nullptr;
} lost_display;

void end_without_display() {
  if (lost_display.stop) lost_display.stop->window_closed.store(true);
  // The show shuts down in order, removing its temporary file.
  if (lost_display.run) lost_display.run->end();
  print_error_line("the display is gone (its X server ended): the show stopped");
  std::_Exit(1);
}

}  // namespace

int run_live(const HostOptions& options, StopRequest& stop) {
  // The recording's room is made while SDL starts; it touches nothing outside the process.
  auto room = std::async(std::launch::async, [rate = options.rate] {
    return std::make_unique<ShowRecording>(ShowFrames, rate, true);
  });
  guard_x11(end_without_display);
  if (!open_video()) return 1;
  int status = 0;
  {
    int width = 0, height = 0;
    std::string problem = window_size(options, width, height);
    if (!problem.empty()) {
      print_error_line(problem);
      status = 2;
    } else {
      const std::unique_ptr<ShowRecording> recording = room.get();
      // The show starts while the window opens: the first frame is there the sooner.
      RecordingRun run(options, stop, *recording);
      {
        Screen screen;
        problem = screen.open(options, width, height);
        if (!problem.empty()) {
          print_error_line(problem);
          status = 1;
          stop.window_closed.store(true);
        } else {
          lost_display = {&stop, &run};
          watch_window(screen.window());
          LivePlayer player(*recording, options.from_frame, options.loop);
          player.ramp_changes(true);
          LiveWindow w(screen, player, *recording, stop);
          w.session =
              session_config_from_process(options.module_path, options.rate, options.card_filter);
          Wakeup wakeup;
          player.on_frame_change([&wakeup] { wakeup.send(); });
          // The first frame is drawn before the sound device opens (the sound waits for it).
          first_frame(w);
          SoundDevice sound(player, options);
          SilentClock silent(options.rate);
          play(w, wakeup, sound ? nullptr : &silent);
          // Esc or q ends the show as a closed window does: in order, exit 0.
          if (w.quit) stop.window_closed.store(true);
          if (w.destroyed) {
            print_error_line("the window was destroyed from outside: the show stopped");
            stop.window_closed.store(true);
            status = 1;
          }
        }
      }
      run.end();
      lost_display = {};
      if (const std::string failure = run.failure(); !failure.empty()) {
        print_error_line(failure);
        status = 1;
      }
    }
  }
  settle_display();
  SDL_Quit();
  return status ? status : exit_status_after(stop, 0);
}

}  // namespace mode13
