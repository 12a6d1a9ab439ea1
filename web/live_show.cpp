// The show playing in the page. The machine clock is slaved to the sound the audio thread has played,
// as in the native window: the show never makes sound ahead of virtual time, it sleeps (yielding to
// the browser) while more than a few frames of sound are queued, and the page shows each frame once
// the sound reaches its time.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "platform/virtual_time.h"
#include "web/browser_show.h"
#include "web/page_bridge.h"

namespace mode13 {
namespace {

// About 115 ms of sound queued: a little more than the native window, for the browser's timer and
// garbage-collection pauses on the page's one thread.
constexpr std::uint64_t FramesAhead = 8;
constexpr int PollMilliseconds = 4;

// The number of the newest frame whose time has come.
std::uint64_t frames_due(std::int64_t sound_frames_heard, std::uint32_t rate) {
  if (sound_frames_heard <= 0) return 0;
  return static_cast<std::uint64_t>(static_cast<Wide>(sound_frames_heard) * MachineClock::DotClock /
                                    (static_cast<Wide>(rate) * MachineClock::DotsPerFrame));
}

class PageSound final : public SoundOutput {
 public:
  void write_frames(const std::int16_t* interleaved, std::size_t frames) override {
    page::queue_sound(interleaved, frames);
  }
};

class PacedFrames final : public FrameSink {
 public:
  PacedFrames(const VgaStandIn& vga, std::uint32_t rate) : vga_(vga), rate_(rate) {}
  void retrace_started(std::uint64_t n) override {
    page::put_frame(static_cast<std::uint32_t>(n), vga_.screen().data(), vga_.palette().data());
    page::flush_sound();
    while (true) {
      if (page::stop_requested()) throw ShowStopped{};
      if (n <= frames_due(page::sound_frames_heard(), rate_) + FramesAhead) return;
      emscripten_sleep(PollMilliseconds);
    }
  }

 private:
  const VgaStandIn& vga_;
  std::uint32_t rate_;
};

}  // namespace
}  // namespace mode13

// Plays the show once at `sample_rate`; resolves with run_show's exit code. Call it asynchronously.
extern "C" EMSCRIPTEN_KEEPALIVE int mode13_play(int sample_rate) {
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  mode13::BrowserShow run(rate);
  mode13::PageSound sound;
  mode13::PacedFrames frames(run.machine->vga, rate);
  run.machine->gus_bus.set_output(&sound);
  run.machine->clock.set_frame_sink(&frames);
  const int code = mode13::run_show(*run.show);
  mode13::page::flush_sound();
  run.machine->clock.set_frame_sink(nullptr);
  run.machine->gus_bus.set_output(nullptr);
  return code;
}
