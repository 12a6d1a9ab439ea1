// The whole show rendered headless to memory: every frame snapshotted as the host would, the sound
// mixed, reported as a multiple of real time (the show lasts 3466 frames, 49.45 s).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "app/show.h"
#include "app/show_length.h"
#include "platform/machine.h"

namespace mode13 {
namespace {

struct FrameCopy final : FrameSink, SoundOutput {
  Machine* machine = nullptr;
  std::array<std::uint8_t, FrameBytes> pixels{};
  std::array<std::uint8_t, 768> palette{};
  std::int64_t sound_frames = 0;
  void retrace_started(std::uint64_t) override {
    pixels = machine->vga.screen();
    palette = machine->vga.palette();
  }
  void write_frames(const std::int16_t*, std::size_t frames) override {
    sound_frames += static_cast<std::int64_t>(frames);
  }
};

void WholeShowHeadless(benchmark::State& state) {
  for (auto _ : state) {
    Machine machine{MachineConfig{}};
    Show show(machine, ShowConfig{});
    FrameCopy sink;
    sink.machine = &machine;
    machine.clock.set_frame_sink(&sink);
    machine.gus_bus.set_output(&sink);
    run_show(show);
    benchmark::DoNotOptimize(sink.pixels);
  }
  const double show_seconds =
      static_cast<double>(ShowFrames) * MachineClock::DotsPerFrame / MachineClock::DotClock;
  // Show-seconds per real second: how many times faster than real time the show renders.
  state.counters["x_realtime"] = benchmark::Counter(
      show_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(WholeShowHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mode13
