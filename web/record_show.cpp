// The show recorded in the page's worker: one plain run, as fast as the machine goes, handing the
// frames' codes and the sound that came with them on to the worker's script every few milliseconds
// (which sends them on to the page and to the audio thread).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/machine_state_json.h"
#include "app/show_length.h"
#include "app/show_recording.h"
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

// Ends a run as frame `last` begins.
class StopAt final : public FrameSink {
 public:
  explicit StopAt(std::uint64_t last) : last_(last) {}
  void retrace_started(std::uint64_t n) override {
    if (n >= last_) throw ShowStopped{};
  }

 private:
  std::uint64_t last_;
};

// Browsers run a module's code first as their quick first compiler makes it, and move a function
// onto their optimised code only at its next call: the show's one long call would run on the quick
// code to its end. A short run of the first frames first has the browser optimise the show's loops
// before the recording's run starts.
constexpr std::uint64_t WarmUpFrames = 200;
void warm_up() {
  BrowserShow run(48000);
  StopAt stop(WarmUpFrames);
  run.machine->clock.set_frame_sink(&stop);
  run_show(*run.show);
  run.machine->clock.set_frame_sink(nullptr);
}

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
