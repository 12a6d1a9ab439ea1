// The show recorded in the page's worker: one plain run, as fast as the machine goes, handing the
// frames' codes and the sound that came with them on to the worker's script every few milliseconds
// (which sends them on to the page and to the audio thread).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/machine_state_json.h"
#include "app/show_length.h"
#include "app/show_recording.h"
#include "app/sound_collector.h"
#include "web/browser_show.h"

// Calls the worker's hand-on with views of the wasm memory, valid for the call only.
EM_JS(void, hand_on,
      (int first, int count, const std::uint8_t* codes, int code_bytes,
       const std::uint32_t* lengths, const std::uint8_t* palettes, const std::int16_t* sound,
       int sound_frames),
      {
        self.mode13HandOn(first, HEAPU8.subarray(codes, codes + code_bytes),
                          HEAPU32.subarray(lengths >> 2, (lengths >> 2) + count),
                          HEAPU8.subarray(palettes, palettes + 768 * count),
                          HEAP16.subarray(sound >> 1, (sound >> 1) + 2 * sound_frames));
      });

namespace mode13 {
namespace {

// What has been recorded since the last hand-on.
class HandOn {
 public:
  static constexpr double EveryMs = 8;

  explicit HandOn(const ShowRecording& recording) : recording_(recording) {}

  void frame(std::uint64_t n) {
    if (!first_) first_ = n;
    const auto code = recording_.frame_code(n);
    codes_.insert(codes_.end(), code.begin(), code.end());
    lengths_.push_back(static_cast<std::uint32_t>(code.size()));
    const auto palette = recording_.palette(n);
    palettes_.insert(palettes_.end(), palette.begin(), palette.end());
    if (emscripten_get_now() - sent_at_ >= EveryMs) send();
  }

  void send() {
    const std::int64_t there = recording_.sound_recorded();
    sound_.resize(2 * static_cast<std::size_t>(there - sound_sent_));
    const std::size_t got = recording_.copy_sound(sound_sent_, sound_.data(), sound_.size() / 2);
    sound_sent_ += static_cast<std::int64_t>(got);
    hand_on(static_cast<int>(first_), static_cast<int>(lengths_.size()), codes_.data(),
            static_cast<int>(codes_.size()), lengths_.data(), palettes_.data(), sound_.data(),
            static_cast<int>(got));
    first_ = 0;
    codes_.clear();
    lengths_.clear();
    palettes_.clear();
    sent_at_ = emscripten_get_now();
  }

 private:
  const ShowRecording& recording_;
  std::uint64_t first_ = 0;
  std::vector<std::uint8_t> codes_;
  std::vector<std::uint32_t> lengths_;
  std::vector<std::uint8_t> palettes_;
  std::vector<std::int16_t> sound_;
  std::int64_t sound_sent_ = 0;
  double sent_at_ = emscripten_get_now();
};

// The worker's recording, kept with the machine's state at every frame once the run is over, for
// the page's study view.
std::unique_ptr<ShowRecording>& worker_recording() {
  static std::unique_ptr<ShowRecording> r;
  return r;
}

// Browsers run a module's code first as their quick first compiler makes it, and move a function
// onto their optimised code only at its next call: the show's one long call would run on the quick
// code to its end. A short run of the first frames first has the browser optimise the show's loops
// before the recording's run starts.
constexpr std::uint64_t WarmUpFrames = 200;
void warm_up() { run_browser_show_to(WarmUpFrames, 48000); }

}  // namespace
}  // namespace mode13

// Records the whole show at `sample_rate`, with the machine's state at every frame; returns
// run_show's exit code once it is over.
extern "C" EMSCRIPTEN_KEEPALIVE int mode13_record(int sample_rate) {
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  mode13::warm_up();
  auto& kept = mode13::worker_recording();
  kept = std::make_unique<mode13::ShowRecording>(mode13::ShowFrames, rate, true);
  mode13::ShowRecording& recording = *kept;
  mode13::BrowserShow run(rate);
  mode13::HandOn hand_on(recording);
  const int code = mode13::record_show(*run.show, recording, [&](std::uint64_t n) {
    if (n == recording.frames_recorded()) hand_on.frame(n);
  });
  // The rest, with the sound of the last frame's end, which comes as the show shuts down.
  hand_on.send();
  return code;
}

// Frame n's machine as `mode13 --inspect` prints it (valid until the next call); empty before the
// recording has it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* mode13_state_json(int n) {
  static std::string json;
  const auto& r = mode13::worker_recording();
  json =
      r && n >= 1 ? mode13::machine_state_json(*r, static_cast<std::uint64_t>(n)) : std::string();
  return json.c_str();
}

// The rows of frame n's pattern around the one read last, as JSON: each row's number, the frame at
// which it is read (null where the show never reads it in this order entry) and its cells as
// trackers write them (valid until the next call); empty before the recording has the frame or
// before the first row is read.
extern "C" EMSCRIPTEN_KEEPALIVE const char* mode13_rows_json(int n, int around) {
  static std::string json;
  json.clear();
  const auto& r = mode13::worker_recording();
  const mode13::MachineSnapshot* m =
      r && n >= 1 ? r->state(static_cast<std::uint64_t>(n)) : nullptr;
  const mode13::ModuleSnapshot* module = r ? r->module() : nullptr;
  if (!m || !module || !m->player.started || module->channel_count == 0) return json.c_str();
  const mode13::PlayerSnapshot& p = m->player;
  json = "{\"order\": " + std::to_string(p.order) + ", \"pattern\": " + std::to_string(p.pattern) +
         ", \"row\": " + std::to_string(p.row) + ", \"rows\": [";
  const int top = std::max(0, p.row - around), bottom = std::min(63, p.row + around);
  const std::vector<std::uint64_t> frames = r->first_frames_reading(
      p.order, static_cast<std::uint8_t>(top), static_cast<std::uint8_t>(bottom));
  for (int row = top; row <= bottom; ++row) {
    const std::uint8_t* cells = mode13::pattern_row(*module, p.pattern, row);
    if (!cells) break;
    const std::uint64_t frame = frames[static_cast<std::size_t>(row - top)];
    json += row == top ? "{" : ", {";
    json += "\"row\": " + std::to_string(row) +
            ", \"frame\": " + (frame ? std::to_string(frame) : std::string("null")) +
            ", \"cells\": [";
    for (std::size_t c = 0; c < module->channel_count; ++c) {
      if (c) json += ", ";
      json += mode13::json_string(mode13::pattern_cell_text(cells + 4 * c));
    }
    json += "]}";
  }
  json += "]}";
  return json.c_str();
}

// The length of the recording's sound, in stereo frames.
extern "C" EMSCRIPTEN_KEEPALIVE double mode13_sound_length() {
  const auto& r = mode13::worker_recording();
  return r ? static_cast<double>(r->sound_length()) : 0;
}

// The show's sound made again without the channels of `muted` (bit c - 1 for channel c), as long
// as the recording's: a run of the player and the card alone whose muted voices move as ever and
// add nothing. Its samples (interleaved stereo) until the next call; null when the run fell short.
extern "C" EMSCRIPTEN_KEEPALIVE const std::int16_t* mode13_sound_without(int muted) {
  static std::vector<std::int16_t> made;
  made.clear();
  const auto& r = mode13::worker_recording();
  if (!r) return nullptr;
  mode13::BrowserShow run(r->rate());
  mode13::SoundCollector collector(made, static_cast<std::size_t>(r->sound_length()));
  run.machine->gus.set_muted_voices(static_cast<std::uint32_t>(muted));
  run.machine->gus.set_output(&collector);
  mode13::run_sound_only(*run.show);
  run.machine->gus.set_output(nullptr);
  return collector.full() ? made.data() : nullptr;
}
