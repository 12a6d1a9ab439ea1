// The libretro API of the core: the frontend loads mode13_libretro.so, hands it its callbacks and
// calls retro_run once a frame. The API keeps one core per loaded library, so its state is this
// file's one instance; everything it does is ShowCore's.
#include <libretro.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "libretro/show_core.h"
#include "platform/machine_clock.h"
#include "platform/vga.h"

namespace mode13 {
namespace {

// The callbacks are null until the frontend hands them over. core is set only from a successful
// retro_load_game until the game is unloaded or the library shut down, so entry points that may be
// called outside that time test it first.
struct Frontend {
  retro_environment_t environment = nullptr;
  retro_video_refresh_t video = nullptr;
  retro_audio_sample_batch_t audio = nullptr;
  retro_input_poll_t input_poll = nullptr;
  retro_input_state_t input_state = nullptr;
  retro_log_printf_t log = nullptr;
  std::unique_ptr<ShowCore> core;
};

// Made at the first call, so it does not depend on the order in which the library's static objects
// are built.
Frontend& frontend() {
  static Frontend f;
  return f;
}

constexpr const char* CardFilterKey = "mode13_card_filter";
constexpr const char* VolumeKey = "mode13_volume";

// The log callback is null before retro_init and where the frontend offers none; the line then
// goes to stderr.
void log_error(const std::string& line) {
  Frontend& f = frontend();
  if (f.log) {
    f.log(RETRO_LOG_ERROR, "mode13: %s\n", line.c_str());
  } else {
    std::fprintf(stderr, "mode13: %s\n", line.c_str());
  }
}

// Both options in the frontend's menu: the richer description where the frontend takes it, the
// plain list of values otherwise (the first value is the default).
void declare_options(retro_environment_t env) {
  // A frontend that does not know the question returns false, which leads to the plain list just
  // as a version below 2 does.
  unsigned version = 0;
  if (env(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2) {
    // Static, as are the tables below, so that the pointers passed on stay valid after this
    // function returns. The empty last entry ends the list, and a null value ends each option's
    // values.
    static retro_core_option_v2_definition definitions[3] = {
        {CardFilterKey,
         "Card filter",
         nullptr,
         "The sound card's analogue output stage: a gentle low-pass, as the card's line out "
         "sounds. Off: the mixed voices as they leave the converter.",
         nullptr,
         nullptr,
         {{"on", nullptr}, {"off", nullptr}, {nullptr, nullptr}},
         "on"},
        {VolumeKey,
         "Volume",
         nullptr,
         "The show's sound, in steps of 10 %.",
         nullptr,
         nullptr,
         {{"100", "100%"},
          {"90", "90%"},
          {"80", "80%"},
          {"70", "70%"},
          {"60", "60%"},
          {"50", "50%"},
          {"40", "40%"},
          {"30", "30%"},
          {"20", "20%"},
          {"10", "10%"},
          {"0", "0% (silent)"},
          {nullptr, nullptr}},
         "100"},
        {},
    };
    static retro_core_option_v2_category categories[1] = {{}};
    static retro_core_options_v2 options = {categories, definitions};
    if (env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options)) return;
  }
  // The same keys and values as above, to be kept in step with them. Here the default is given by
  // order alone, so "on" and "100" stand first.
  static const retro_variable variables[3] = {
      {CardFilterKey, "Card filter; on|off"},
      {VolumeKey, "Volume (%); 100|90|80|70|60|50|40|30|20|10|0"},
      {nullptr, nullptr},
  };
  env(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables));
}

// Null when the frontend does not know the option or has no value for it; callers then keep their
// default.
const char* option_value(const char* key) {
  retro_variable v = {key, nullptr};
  if (!frontend().environment(RETRO_ENVIRONMENT_GET_VARIABLE, &v)) return nullptr;
  return v.value;
}

// Starts from CoreSettings' own defaults and replaces only what the frontend gives in a usable
// form. For the filter, any value but "off" means on.
CoreSettings settings_from_options() {
  CoreSettings s;
  if (const char* v = option_value(CardFilterKey)) s.card_filter = std::strcmp(v, "off") != 0;
  if (const char* v = option_value(VolumeKey)) {
    char* end = nullptr;
    const long volume = std::strtol(v, &end, 10);
    // end equals v when no digit was read. So "70" is taken, while "loud", "-5" and "110" leave
    // the default volume.
    if (end != v && volume >= 0 && volume <= 100) s.volume = static_cast<int>(volume);
  }
  return s;
}

// After a state brought its own settings, the menu shows them (where the frontend lets a core
// set an option).
void show_settings_in_options(const CoreSettings& s) {
  // gain keeps only a pointer into this string, so it has to live until the last call below.
  const std::string volume = std::to_string(s.volume);
  retro_variable filter = {CardFilterKey, s.card_filter ? "on" : "off"};
  retro_variable gain = {VolumeKey, volume.c_str()};
  frontend().environment(RETRO_ENVIRONMENT_SET_VARIABLE, &filter);
  frontend().environment(RETRO_ENVIRONMENT_SET_VARIABLE, &gain);
}

// The pad's buttons the core answers to: the frontend's id, the core's button and what the
// frontend shows for it.
struct PadBinding {
  unsigned id;
  PadButton button;
  const char* text;
};
// describe_buttons and buttons_held both walk this table, so a new row is at once shown and read;
// the array's size has to grow with it.
constexpr std::array<PadBinding, 6> Buttons = {{
    {RETRO_DEVICE_ID_JOYPAD_START, PadStart, "Pause / play"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, PadSelect, "Loop on / off"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, PadLeft, "5 s back"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, PadRight, "5 s on"},
    {RETRO_DEVICE_ID_JOYPAD_L, PadL, "Previous scene"},
    {RETRO_DEVICE_ID_JOYPAD_R, PadR, "Next scene"},
}};

void describe_buttons(retro_environment_t env) {
  // One descriptor a button, in the table's order, and the empty one that ends the list.
  static constexpr auto descriptors = [] {
    // Worked out at compile time and static, so the frontend may keep the pointer. The braces zero
    // the whole array: six buttons fill d[0] to d[5], and d[6] stays empty.
    std::array<retro_input_descriptor, Buttons.size() + 1> d{};
    for (std::size_t i = 0; i < Buttons.size(); ++i)
      d[i] = {0, RETRO_DEVICE_JOYPAD, 0, Buttons[i].id, Buttons[i].text};
    return d;
  }();
  env(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS,
      const_cast<retro_input_descriptor*>(descriptors.data()));
}

// Gathers the bits of the buttons held on the first pad. The state is that of the last input_poll,
// so the poll has to come first.
std::uint32_t buttons_held() {
  Frontend& f = frontend();
  std::uint32_t held = 0;
  for (const auto& b : Buttons)
    if (f.input_state(0, RETRO_DEVICE_JOYPAD, 0, b.id)) held |= b.button;
  return held;
}

}  // namespace
}  // namespace mode13

using mode13::frontend;

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

// The frontend calls this before retro_init, so the options are known before any content is
// loaded. Support for no game lets the core start without a file; retro_load_game then gets a null
// game.
RETRO_API void retro_set_environment(retro_environment_t env) {
  frontend().environment = env;
  bool no_content = true;
  env(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_content);
  mode13::declare_options(env);
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { frontend().video = cb; }
// Single samples are not used: retro_run sends its sound through the batch callback.
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
  frontend().audio = cb;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { frontend().input_poll = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { frontend().input_state = cb; }

// When the request fails, log stays null and log_error writes to stderr.
RETRO_API void retro_init(void) {
  retro_log_callback log{};
  if (frontend().environment && frontend().environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log))
    frontend().log = log.log;
}
RETRO_API void retro_deinit(void) {
  frontend().core.reset();
  frontend().log = nullptr;
}

// need_fullpath makes the frontend pass a path instead of the file's contents, which is why
// retro_load_game looks only at game->path.
RETRO_API void retro_get_system_info(retro_system_info* info) {
  *info = {};
  info->library_name = "mode13";
  info->library_version = MODE13_VERSION;
  info->valid_extensions = "mod";
  // The module is read from its file, as --module reads it.
  info->need_fullpath = true;
  info->block_extract = false;
}

// The picture never changes size, so base and maximum are equal. The aspect ratio is given apart
// from the size because the pixels are not square.
RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  *info = {};
  info->geometry.base_width = info->geometry.max_width = mode13::ScreenWidth;
  info->geometry.base_height = info->geometry.max_height = mode13::ScreenHeight;
  info->geometry.aspect_ratio = 4.0f / 3.0f;
  // One frame a retrace: 25.175 MHz over 800 x 449 dots, 125875 / 1796 frames a second.
  info->timing.fps = static_cast<double>(mode13::MachineClock::DotClock) /
                     static_cast<double>(mode13::MachineClock::DotsPerFrame);
  info->timing.sample_rate = mode13::ShowCore::SampleRate;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

// Settles the pixel format, describes the pad and then builds the core. Each failure is logged and
// leaves core null, so a later retro_run does nothing.
RETRO_API bool retro_load_game(const retro_game_info* game) {
  mode13::Frontend& f = frontend();
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  if (!f.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
    mode13::log_error("the frontend cannot show 32-bit pixels (XRGB8888)");
    return false;
  }
  mode13::describe_buttons(f.environment);
  // No game or no path gives an empty module name.
  const std::string module = game && game->path ? game->path : "";
  const char* tmp = std::getenv("TMPDIR");
  try {
    // An unset or empty TMPDIR falls back to /tmp. Exceptions are caught here because they must
    // not pass through the C interface.
    f.core = std::make_unique<mode13::ShowCore>(module, tmp && *tmp ? tmp : "/tmp",
                                                mode13::settings_from_options());
  } catch (const std::exception& e) {
    mode13::log_error(std::string("the show could not be recorded: ") + e.what());
    // When the constructor throws, the assignment has not taken place, so f.core could still hold
    // the core of an earlier load.
    f.core.reset();
    return false;
  }
  // A core can be built and still refuse to play. Its reason is logged before the reset destroys
  // the core that holds it.
  if (!f.core->refusal().empty()) {
    mode13::log_error(f.core->refusal());
    f.core.reset();
    return false;
  }
  return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void) { frontend().core.reset(); }

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }

RETRO_API void retro_reset(void) {
  if (frontend().core) frontend().core->restart();
}

// One step of the show: changed options first, so that they count for this frame, then input, the
// picture, the sound and last a notice if there is one.
RETRO_API void retro_run(void) {
  mode13::Frontend& f = frontend();
  if (!f.core) return;
  bool updated = false;
  if (f.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated)
    f.core->change_settings(mode13::settings_from_options());
  // Refreshes what input_state answers; without it buttons_held would read old buttons.
  f.input_poll();
  const mode13::CoreFrame frame = f.core->run_frame(mode13::buttons_held());
  // The last argument is the length of a row in bytes, not pixels.
  f.video(frame.pixels, mode13::ScreenWidth, mode13::ScreenHeight,
          mode13::ScreenWidth * sizeof(std::uint32_t));
  // The callback may take fewer frames than offered, so the rest is offered again. Of 700 frames
  // with 512 taken, the second call starts at sample 1024, two to a stereo frame, with 188 left.
  // When it takes none, the loop ends and the rest is dropped, rather than holding up the
  // frontend.
  for (std::size_t done = 0; done < frame.sound_frames;) {
    const std::size_t taken = f.audio(frame.sound + 2 * done, frame.sound_frames - done);
    if (taken == 0) break;
    done += taken;
  }
  if (!f.core->notice().empty()) {
    // Shown for 120 frames, about 1.7 seconds at this core's rate.
    const retro_message message = {f.core->notice().c_str(), 120};
    f.environment(RETRO_ENVIRONMENT_SET_MESSAGE, const_cast<retro_message*>(&message));
  }
}

RETRO_API size_t retro_serialize_size(void) { return mode13::ShowCore::MomentBytes; }

// The frontend's buffer may be larger than needed but not smaller. The check covers the copy only
// as long as serialize gives no more than MomentBytes.
RETRO_API bool retro_serialize(void* data, size_t size) {
  const auto& core = frontend().core;
  if (!core || size < mode13::ShowCore::MomentBytes) return false;
  const auto bytes = core->serialize();
  std::memcpy(data, bytes.data(), bytes.size());
  return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
  const auto& core = frontend().core;
  if (!core) return false;
  // Read before the state is loaded, since unserialize replaces the settings with the state's own.
  const mode13::CoreSettings before = core->moment().settings;
  if (!core->unserialize({static_cast<const std::uint8_t*>(data), size})) return false;
  const mode13::CoreSettings after = core->moment().settings;
  // The menu is written only when something differs. It has to follow the state, because the next
  // option change makes retro_run read both options from the menu again, and old values there
  // would undo the state's.
  if (after.card_filter != before.card_filter || after.volume != before.volume)
    mode13::show_settings_in_options(after);
  return true;
}

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

// Null and a size of 0 tell the frontend that the core offers no memory to save or inspect.
RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }
