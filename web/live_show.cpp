// The show in the page: recorded once into memory, far faster than it plays, while the page already
// plays what has come (yielding to the browser every few frames); the page then reads frames and
// sound from the recording at its own position, so pause, seek, step and loop show exactly the
// frames and play exactly the samples of the native exports.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/show_length.h"
#include "app/show_recording.h"
#include "web/browser_show.h"

namespace mode13 {
namespace {

// Frames recorded between two yields to the browser: a few milliseconds of work.
constexpr std::uint64_t FramesPerYield = 16;

struct PageRecording {
  explicit PageRecording(std::uint32_t rate) : recording(ShowFrames, rate), reader(recording) {}
  ShowRecording recording;
  FrameReader reader;
  std::array<std::uint8_t, FrameBytes + 768>
      frame{};                      // the last frame handed out, indices then palette
  std::vector<std::int16_t> sound;  // the last sound handed out
  int sound_frames = 0;             // how many frames of it
};

std::unique_ptr<PageRecording>& page_recording() {
  static std::unique_ptr<PageRecording> r;
  return r;
}

}  // namespace
}  // namespace mode13

// Records the whole show at `sample_rate`; resolves with run_show's exit code. Call it
// asynchronously.
extern "C" EMSCRIPTEN_KEEPALIVE int mode13_record(int sample_rate) {
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  auto& r = mode13::page_recording();
  r = std::make_unique<mode13::PageRecording>(rate);
  mode13::BrowserShow run(rate);
  return mode13::record_show(*run.show, r->recording, [](std::uint64_t n) {
    if (n % mode13::FramesPerYield == 0) emscripten_sleep(0);
  });
}

extern "C" EMSCRIPTEN_KEEPALIVE int mode13_frames_recorded() {
  const auto& r = mode13::page_recording();
  return r ? static_cast<int>(r->recording.frames_recorded()) : 0;
}

// Sound frames recorded, and the whole sound's length (up to the last frame's end).
extern "C" EMSCRIPTEN_KEEPALIVE double mode13_sound_recorded() {
  const auto& r = mode13::page_recording();
  return r ? static_cast<double>(r->recording.sound_recorded()) : 0;
}
extern "C" EMSCRIPTEN_KEEPALIVE double mode13_sound_length() {
  const auto& r = mode13::page_recording();
  return r ? static_cast<double>(r->recording.sound_length()) : 0;
}

// Frame n's 64000 indices then its 768 six-bit components (valid until the next call), or null.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* mode13_frame(int n) {
  auto& r = mode13::page_recording();
  if (!r || n < 1) return nullptr;
  const auto* pixels = r->reader.read(static_cast<std::uint64_t>(n));
  if (!pixels) return nullptr;
  const auto palette = r->recording.palette(static_cast<std::uint64_t>(n));
  std::copy(pixels->begin(), pixels->end(), r->frame.begin());
  std::copy(palette.begin(), palette.end(), r->frame.begin() + mode13::FrameBytes);
  return r->frame.data();
}

// Up to `frames` recorded sound frames from sound frame `from` on, interleaved 16-bit stereo (valid
// until the next call); their number is mode13_sound_copied().
extern "C" EMSCRIPTEN_KEEPALIVE const std::int16_t* mode13_sound(double from, int frames) {
  auto& r = mode13::page_recording();
  if (!r || frames <= 0) return nullptr;
  r->sound.resize(2 * static_cast<std::size_t>(frames));
  r->sound_frames = static_cast<int>(r->recording.copy_sound(
      static_cast<std::int64_t>(from), r->sound.data(), static_cast<std::size_t>(frames)));
  return r->sound.data();
}
extern "C" EMSCRIPTEN_KEEPALIVE int mode13_sound_copied() {
  const auto& r = mode13::page_recording();
  return r ? r->sound_frames : 0;
}
