// Seeks in the recorded show, as the live window makes them: the recording is made once (timed as a
// whole-show run, beside the plain headless run of show_bench.cpp), then a seek decodes the target
// frame from its key frame and turns it into the texture's colours. The worst target is reported
// too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <span>

#include "app/show.h"
#include "app/show_length.h"
#include "app/show_recording.h"
#include "platform/machine.h"

namespace mode13 {
namespace {

// With the machine's state at every frame, as the window records it, or the frames and sound alone.
std::unique_ptr<ShowRecording> record(bool keep_states = true) {
  auto recording = std::make_unique<ShowRecording>(ShowFrames, 48000, keep_states);
  Machine machine{MachineConfig{}};
  Show show(machine, ShowConfig{});
  record_show(show, *recording);
  return recording;
}

const ShowRecording& recorded() {
  static const std::unique_ptr<ShowRecording> r = record();
  return *r;
}

// What the window does with a frame once it has it: 64000 palette look-ups into 32-bit colours.
void to_colours(const std::array<std::uint8_t, FrameBytes>& pixels,
                std::span<const std::uint8_t, 768> palette,
                std::array<std::uint32_t, FrameBytes>& out) {
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = 0xFF000000u | std::uint32_t{palette[3 * i]} << 18 |
                 std::uint32_t{palette[3 * i + 1]} << 10 | std::uint32_t{palette[3 * i + 2]} << 2;
  for (int i = 0; i < FrameBytes; ++i) out[i] = colours[pixels[i]];
}

// From frame 1 on screen to frame n decoded and coloured.
void seek(const ShowRecording& r, std::uint64_t n, std::array<std::uint32_t, FrameBytes>& out) {
  FrameReader reader(r);
  reader.read(1);
  to_colours(*reader.read(n), r.palette(n), out);
}

// Arg 1: with the states (the window's recording); 0: frames and sound only, the anchor.
void RecordWholeShow(benchmark::State& state) {
  std::size_t bytes = 0, state_bytes = 0;
  for (auto _ : state) {
    const auto r = record(state.range(0) != 0);
    bytes = r->encoded_bytes();
    state_bytes = r->state_bytes();
    if (r->frames_recorded() != ShowFrames) state.SkipWithError("the show was not recorded whole");
  }
  state.counters["encoded_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["states_MB"] = static_cast<double>(state_bytes) / 1e6;
  state.counters["raw_MB"] = static_cast<double>(ShowFrames) * FrameBytes / 1e6;
}
BENCHMARK(RecordWholeShow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void SeekToLastFrame(benchmark::State& state) {
  const ShowRecording& r = recorded();
  static std::array<std::uint32_t, FrameBytes> out;
  for (auto _ : state) {
    seek(r, ShowFrames, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(SeekToLastFrame)->Unit(benchmark::kMicrosecond);

// Every frame of the show as a seek target, once per iteration; the slowest one is the counter.
void SeekToEveryFrameWorst(benchmark::State& state) {
  const ShowRecording& r = recorded();
  static std::array<std::uint32_t, FrameBytes> out;
  double worst = 0;
  std::uint64_t worst_frame = 0;
  for (auto _ : state) {
    for (std::uint64_t n = 1; n <= ShowFrames; ++n) {
      const auto t0 = std::chrono::steady_clock::now();
      seek(r, n, out);
      benchmark::DoNotOptimize(out);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms > worst) {
        worst = ms;
        worst_frame = n;
      }
    }
  }
  state.counters["worst_ms"] = worst;
  state.counters["worst_frame"] = static_cast<double>(worst_frame);
}
BENCHMARK(SeekToEveryFrameWorst)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace mode13
