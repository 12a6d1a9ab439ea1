// The page's side of the show: a copy of the recording the worker makes, filled frame by frame with
// the worker's codes as they come, from which the page draws any frame at once; and the show's
// tables for the page (scenes, length, actions), so that the page knows nothing of the show that
// the C++ does not tell it.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/key_table.h"
#include "app/live_player.h"
#include "app/machine_state_json.h"
#include "app/show_length.h"
#include "app/show_recording.h"

namespace mode13 {
namespace {

struct PageRecording {
  explicit PageRecording(std::uint32_t rate)
      : recording(ShowFrames, rate), reader(recording), before_reader(recording) {}
  ShowRecording recording;
  FrameReader reader;
  FrameReader before_reader;                // the frame before the one on screen, for what changed
  std::vector<std::uint8_t> code;           // where the page puts the next frame's code
  std::array<std::uint8_t, 768> palette{};  // and its palette
};

std::unique_ptr<PageRecording>& page_recording() {
  static std::unique_ptr<PageRecording> r;
  return r;
}

}  // namespace
}  // namespace mode13

// A fresh, empty recording at `sample_rate`.
extern "C" EMSCRIPTEN_KEEPALIVE void mode13_open(int sample_rate) {
  mode13::page_recording() =
      std::make_unique<mode13::PageRecording>(static_cast<std::uint32_t>(sample_rate));
}

// Room for the next frame's code of `bytes` bytes; its palette goes at mode13_palette_buffer().
extern "C" EMSCRIPTEN_KEEPALIVE std::uint8_t* mode13_code_buffer(int bytes) {
  auto& r = mode13::page_recording();
  r->code.resize(static_cast<std::size_t>(bytes));
  return r->code.data();
}
extern "C" EMSCRIPTEN_KEEPALIVE std::uint8_t* mode13_palette_buffer() {
  return mode13::page_recording()->palette.data();
}
// Frame n from the code and palette put there.
extern "C" EMSCRIPTEN_KEEPALIVE void mode13_add_frame(int n) {
  auto& r = mode13::page_recording();
  r->recording.add_encoded_frame(static_cast<std::uint64_t>(n), r->code, r->palette);
}

extern "C" EMSCRIPTEN_KEEPALIVE int mode13_frames_recorded() {
  const auto& r = mode13::page_recording();
  return r ? static_cast<int>(r->recording.frames_recorded()) : 0;
}

// Frame n's 64000 indices as the frame reader holds them (valid until the next call), or null; its
// palette is mode13_palette(n).
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* mode13_frame(int n) {
  auto& r = mode13::page_recording();
  if (!r || n < 1) return nullptr;
  const auto* pixels = r->reader.read(static_cast<std::uint64_t>(n));
  return pixels ? pixels->data() : nullptr;
}

// The 64000 indices of the frame before frame n (valid until the next call), without moving the
// frame reader, or null for frame 1 and where it is not recorded yet.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* mode13_frame_before(int n) {
  auto& r = mode13::page_recording();
  if (!r || n < 2) return nullptr;
  const auto* pixels = r->before_reader.read(static_cast<std::uint64_t>(n - 1));
  return pixels ? pixels->data() : nullptr;
}

// Frame n's 768 six-bit components, without moving the frame reader, or null when not recorded yet.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* mode13_palette(int n) {
  const auto& r = mode13::page_recording();
  if (!r || n < 1 || static_cast<std::uint64_t>(n) > r->recording.frames_recorded()) return nullptr;
  return r->recording.palette(static_cast<std::uint64_t>(n)).data();
}

// Frame n is on screen while its sound plays: the first sound frame of it, and the frame whose
// sound holds sound frame s (sound frames as doubles, which hold them exactly).
extern "C" EMSCRIPTEN_KEEPALIVE double mode13_first_sound_of(int n) {
  const auto& r = mode13::page_recording();
  return static_cast<double>(r->recording.first_sound_of(static_cast<std::uint64_t>(n)));
}
extern "C" EMSCRIPTEN_KEEPALIVE int mode13_frame_heard_at(double s) {
  const auto& r = mode13::page_recording();
  return static_cast<int>(std::min<std::uint64_t>(
      r->recording.frame_heard_at(static_cast<std::int64_t>(s)), r->recording.length()));
}

// What the study view says of the sound with channels muted (see channel_sound_note).
extern "C" EMSCRIPTEN_KEEPALIVE const char* mode13_sound_note(int wanted, int playing) {
  static std::string text;
  text = mode13::channel_sound_note(static_cast<std::uint32_t>(wanted),
                                    static_cast<std::uint32_t>(playing));
  return text.c_str();
}

// The channels to leave out after a click on channel c + 1 of `channels` (see muted_after_click).
extern "C" EMSCRIPTEN_KEEPALIVE int mode13_muted_after_click(int muted, int c, int channels,
                                                             int alone) {
  return static_cast<int>(
      mode13::muted_after_click(static_cast<std::uint32_t>(muted), c, channels, alone != 0));
}

// Sound frames as the player's clock shows them (m:ss.d).
extern "C" EMSCRIPTEN_KEEPALIVE const char* mode13_clock_text(double sound_frames) {
  static std::string text;
  const auto& r = mode13::page_recording();
  text = mode13::clock_text(static_cast<std::int64_t>(sound_frames), r->recording.rate());
  return text.c_str();
}

// The show's tables as JSON: its frames, its sound's length at the recording's rate, the scenes
// with their first frames, the player's actions by name with their numbers, the keys (named as SDL
// names them, with their modifier bits) and the lines of help made from them.
extern "C" EMSCRIPTEN_KEEPALIVE const char* mode13_tables() {
  static std::string json;
  const auto& r = mode13::page_recording();
  json = "{\"frames\":" + std::to_string(mode13::ShowFrames) +
         ",\"soundLength\":" + std::to_string(r->recording.sound_length()) +
         ",\"rate\":" + std::to_string(r->recording.rate()) + ",\"scenes\":[";
  for (std::size_t i = 0; i < mode13::ShowScenes.size(); ++i) {
    json += i ? ",[" : "[";
    json += mode13::json_string(mode13::ShowScenes[i].name);
    json += "," + std::to_string(mode13::ShowScenes[i].first_frame) + "]";
  }
  json += "],\"actions\":{";
  const auto last = static_cast<int>(mode13::PlayerAction::ToggleStudyView);
  for (int a = 0; a <= last; ++a) {
    if (a) json += ",";
    json += mode13::json_string(mode13::action_name(static_cast<mode13::PlayerAction>(a)));
    json += ":" + std::to_string(a);
  }
  json += "},\"keys\":[";
  bool first = true;
  for (const mode13::KeyBinding& k : mode13::key_table()) {
    json += first ? "{\"key\":" : ",{\"key\":";
    first = false;
    json += mode13::json_string(k.key);
    json += ",\"modifiers\":" + std::to_string(k.modifiers) + ",\"action\":";
    json += mode13::json_string(mode13::action_name(k.action));
    json += std::string(",\"repeats\":") + (k.repeats ? "true" : "false") + ",\"label\":";
    json += mode13::json_string(mode13::key_label(k));
    json += ",\"help\":";
    json += mode13::json_string(k.help);
    json += "}";
  }
  json += "],\"help\":[";
  first = true;
  for (const mode13::KeyHelpLine& line : mode13::key_help_lines()) {
    json += first ? "[" : ",[";
    first = false;
    json += mode13::json_string(line.keys);
    json += ",";
    json += mode13::json_string(line.help);
    json += "]";
  }
  json += "]}";
  return json.c_str();
}
