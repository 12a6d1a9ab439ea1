/*
 * Steps a libretro core from a test in the place of a real host. Constructing registers the static
 * callbacks and initialises the core, load starts a game, each run plays one frame, and
 * destruction unloads and deinitialises. The callbacks carry no user pointer, so they reach the
 * object through the one static pointer behind current(): two frontends must not be alive
 * together. During a run the callbacks fill frame_ and read buttons_, while options pass both ways
 * through options_.
 */
#pragma once
// A small libretro frontend of the tests' own: it loads mode13_libretro.so as any frontend does
// (dlopen, the retro_* functions, the callbacks), keeps what the core hands it (each frame's
// picture and sound, its options, its messages) and holds the pad's buttons the test presses.
#include <dlfcn.h>
#include <libretro.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mode13::testing {

// Width and height come from the video callback, and pixels holds width x height values without
// row padding. sound.size() is twice the number of sound frames.
struct RetroFrame {
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row after row
  std::vector<std::int16_t> sound;    // interleaved stereo
  unsigned width = 0, height = 0;
};

class RetroFrontend {
 public:
  // The core's functions, looked up once: the library stays loaded for the whole test program. The
  // build's core, or the one MODE13_LIBRETRO_CORE names (the package's test plays the packaged
  // one).
  struct Api {
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample)(retro_audio_sample_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    void (*deinit)();
    unsigned (*api_version)();
    void (*get_system_info)(retro_system_info*);
    void (*get_system_av_info)(retro_system_av_info*);
    bool (*load_game)(const retro_game_info*);
    void (*unload_game)();
    void (*run)();
    void (*reset)();
    size_t (*serialize_size)();
    bool (*serialize)(void*, size_t);
    bool (*unserialize)(const void*, size_t);
  };

  // Loaded on the first call; if loading throws, the static stays unset and the next call tries
  // again.
  static const Api& api() {
    static const Api a = load_api();
    return a;
  }

  // `options_version`: what the frontend answers when asked for its core options version (0:
  // only the plain list of variables).
  explicit RetroFrontend(unsigned options_version = 2) : options_version_(options_version) {
    // Set before anything reaches the core: the core may call environment() from within
    // set_environment or init, and that callback dereferences current().
    current() = this;
    const Api& a = api();
    a.set_environment(&environment);
    a.set_video_refresh(&video);
    a.set_audio_sample(&sample);
    a.set_audio_sample_batch(&sample_batch);
    a.set_input_poll(&input_poll);
    a.set_input_state(&input_state);
    a.init();
  }
  ~RetroFrontend() {
    // The core can still log or ask the environment while it unloads and deinitialises, so
    // current() is cleared last.
    if (loaded_) api().unload_game();
    api().deinit();
    current() = nullptr;
  }
  RetroFrontend(const RetroFrontend&) = delete;
  RetroFrontend& operator=(const RetroFrontend&) = delete;

  // No content (empty), or the file at `path`.
  bool load(const std::string& path = {}) {
    retro_game_info info{};
    info.path = path.c_str();
    // A refused load leaves loaded_ false, so neither unload() nor the destructor calls
    // retro_unload_game for it.
    loaded_ = api().load_game(path.empty() ? nullptr : &info);
    return loaded_;
  }
  void unload() {
    if (loaded_) api().unload_game();
    loaded_ = false;
  }

  // One retro_run with `buttons` (RETRO_DEVICE_ID_JOYPAD_* bits) held: what the core handed over.
  const RetroFrame& run(std::uint32_t buttons = 0) {
    buttons_ = buttons;
    // Emptied first because the sound callbacks append: otherwise a frame would carry the sound of
    // those before it. The reference returned is to this member, so copy the frame to keep it past
    // the next run.
    frame_ = {};
    polled_ = false;
    api().run();
    return frame_;
  }
  // A press: held for one frame, released the next (both frames returned through `pressed`).
  RetroFrame press(unsigned id) {
    // Copied, because the release run below clears frame_. A press thus moves the core on by two
    // runs, and the release lets the same button count as a new press next time.
    RetroFrame pressed = run(1u << id);
    run();
    return pressed;
  }

  std::vector<std::uint8_t> serialize() {
    std::vector<std::uint8_t> state(api().serialize_size());
    // A refused save comes back as an empty vector, which a caller can test for.
    if (!api().serialize(state.data(), state.size())) state.clear();
    return state;
  }
  bool unserialize(const std::vector<std::uint8_t>& state) {
    return api().unserialize(state.data(), state.size());
  }

  // The menu: the user sets an option; the core hears of it at its next frame.
  void set_option(const std::string& key, const std::string& value) {
    options_[key] = value;
    options_updated_ = true;
  }

  const std::map<std::string, std::string>& options() const { return options_; }
  // For each option the core declared, its values in order (the first being its default).
  const std::map<std::string, std::vector<std::string>>& declared() const { return declared_; }
  const std::vector<std::string>& log() const { return log_; }
  const std::vector<std::string>& messages() const { return messages_; }
  bool no_content_supported() const { return no_content_; }
  int pixel_format() const { return pixel_format_; }
  bool polled() const { return polled_; }

 private:
  static Api load_api() {
    // An unset or empty variable falls back to the path in the macro of the same name. RTLD_NOW
    // makes an unresolved symbol fail here and not in the middle of a test.
    const char* named = std::getenv("MODE13_LIBRETRO_CORE");
    void* lib = ::dlopen(named && *named ? named : MODE13_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw std::runtime_error(std::string("cannot load the core: ") + ::dlerror());
    const auto sym = [lib](const char* name) {
      void* f = ::dlsym(lib, name);
      if (!f) throw std::runtime_error(std::string("the core has no ") + name);
      return f;
    };
    Api a{};
// Casts each symbol to its field's own type. The compiler cannot compare that type with the
// function in the library, so the fields of Api must follow libretro.h exactly.
#define MODE13_RETRO(field, name) a.field = reinterpret_cast<decltype(a.field)>(sym(name))
    MODE13_RETRO(set_environment, "retro_set_environment");
    MODE13_RETRO(set_video_refresh, "retro_set_video_refresh");
    MODE13_RETRO(set_audio_sample, "retro_set_audio_sample");
    MODE13_RETRO(set_audio_sample_batch, "retro_set_audio_sample_batch");
    MODE13_RETRO(set_input_poll, "retro_set_input_poll");
    MODE13_RETRO(set_input_state, "retro_set_input_state");
    MODE13_RETRO(init, "retro_init");
    MODE13_RETRO(deinit, "retro_deinit");
    MODE13_RETRO(api_version, "retro_api_version");
    MODE13_RETRO(get_system_info, "retro_get_system_info");
    MODE13_RETRO(get_system_av_info, "retro_get_system_av_info");
    MODE13_RETRO(load_game, "retro_load_game");
    MODE13_RETRO(unload_game, "retro_unload_game");
    MODE13_RETRO(run, "retro_run");
    MODE13_RETRO(reset, "retro_reset");
    MODE13_RETRO(serialize_size, "retro_serialize_size");
    MODE13_RETRO(serialize, "retro_serialize");
    MODE13_RETRO(unserialize, "retro_unserialize");
#undef MODE13_RETRO
    return a;
  }

  static RetroFrontend*& current() {
    static RetroFrontend* f = nullptr;
    return f;
  }

  static void log_line(retro_log_level, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    current()->log_.emplace_back(line);
  }

  static bool environment(unsigned cmd, void* data) {
    RetroFrontend& f = *current();
    switch (cmd) {
      case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        f.no_content_ = *static_cast<const bool*>(data);
        return true;
      case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        // With version 0 the core gets no version at all and has to fall back to
        // RETRO_ENVIRONMENT_SET_VARIABLES.
        if (f.options_version_ == 0) return false;
        *static_cast<unsigned*>(data) = f.options_version_;
        return true;
      case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
        if (f.options_version_ < 2) return false;
        const auto* o = static_cast<const retro_core_options_v2*>(data);
        // Both arrays end at an entry with a null pointer. The default goes in first and is
        // skipped in the walk over the values: default off with values on, off gives off, on.
        for (const auto* d = o->definitions; d->key; ++d) {
          auto& values = f.declared_[d->key];
          values.emplace_back(d->default_value);
          for (const auto* v = d->values; v->value; ++v)
            if (std::string(v->value) != d->default_value) values.emplace_back(v->value);
          f.options_[d->key] = d->default_value;
        }
        return true;
      }
      case RETRO_ENVIRONMENT_SET_VARIABLES:
        // "Description; first|second|...": the first value is the default.
        for (const auto* v = static_cast<const retro_variable*>(data); v->key; ++v) {
          std::string list = v->value;
          list = list.substr(list.find("; ") + 2);
          auto& values = f.declared_[v->key];
          // For the list 100|90, 6 characters long, the bar at 3 gives 100; from 4 no bar is
          // found, so min gives 6 and 90 is taken, and at = 7 ends the loop. The <= lets even an
          // empty list yield one value, so front() below is valid.
          for (std::size_t at = 0; at <= list.size();) {
            const std::size_t bar = std::min(list.find('|', at), list.size());
            values.push_back(list.substr(at, bar - at));
            at = bar + 1;
          }
          f.options_[v->key] = values.front();
        }
        return true;
      case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* v = static_cast<retro_variable*>(data);
        const auto it = f.options_.find(v->key);
        if (it == f.options_.end()) return false;
        // Points into the map's own string, which stays put while other keys are added but may not
        // outlive a change of this option.
        v->value = it->second.c_str();
        return true;
      }
      case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool*>(data) = f.options_updated_;
        // Cleared by the asking, so one change is reported once.
        f.options_updated_ = false;
        return true;
      case RETRO_ENVIRONMENT_SET_VARIABLE: {
        const auto* v = static_cast<const retro_variable*>(data);
        if (!v || !v->key) return true;  // asked whether setting is supported
        // The core's own change leaves options_updated_ alone, so it is not reported back as a
        // change by the user.
        f.options_[v->key] = v->value;
        return true;
      }
      case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        // Kept even when refused. Only XRGB8888 is accepted because video() reads four bytes a
        // pixel.
        f.pixel_format_ = *static_cast<const retro_pixel_format*>(data);
        return f.pixel_format_ == RETRO_PIXEL_FORMAT_XRGB8888;
      case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        return true;
      case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = &log_line;
        return true;
      case RETRO_ENVIRONMENT_SET_MESSAGE:
        f.messages_.emplace_back(static_cast<const retro_message*>(data)->msg);
        return true;
      default:
        return false;
    }
  }

  static void video(const void* data, unsigned width, unsigned height, size_t pitch) {
    RetroFrame& frame = current()->frame_;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(std::size_t{width} * height);
    if (!data) return;  // "the frame before", which this core never asks for
    for (unsigned y = 0; y < height; ++y) {
      // pitch is the bytes from one row to the next and may exceed 4 x width. Copying by rows
      // drops the padding, so pixel (x, y) lands at y x width + x.
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(data) + y * pitch);
      std::copy(row, row + width, frame.pixels.begin() + std::size_t{y} * width);
    }
  }
  static void sample(std::int16_t left, std::int16_t right) {
    current()->frame_.sound.push_back(left);
    current()->frame_.sound.push_back(right);
  }
  static size_t sample_batch(const std::int16_t* data, size_t frames) {
    // A frame is a left and a right sample, so 3 frames are 6 values; returning the full count
    // says that none are left over.
    current()->frame_.sound.insert(current()->frame_.sound.end(), data, data + 2 * frames);
    return frames;
  }
  static void input_poll() { current()->polled_ = true; }
  static std::int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    const RetroFrontend& f = *current();
    // The limit on id keeps the shift below within 32 bits. It also answers 0 to a request for all
    // buttons as one mask, whose id is 256.
    if (port != 0 || device != RETRO_DEVICE_JOYPAD || id >= 32) return 0;
    return (f.buttons_ >> id) & 1 ? 1 : 0;
  }

  unsigned options_version_;
  bool loaded_ = false;
  bool no_content_ = false;
  int pixel_format_ = -1;
  bool polled_ = false;
  bool options_updated_ = false;
  std::uint32_t buttons_ = 0;
  RetroFrame frame_;
  std::map<std::string, std::string> options_;
  std::map<std::string, std::vector<std::string>> declared_;
  std::vector<std::string> log_;
  std::vector<std::string> messages_;
};

}  // namespace mode13::testing
