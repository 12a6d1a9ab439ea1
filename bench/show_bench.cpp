// The whole show rendered headless to memory: every frame handed over as the host would, the sound
// mixed, reported as a multiple of real time (the show lasts 3466 frames, 49.45 s). Its frame
// part alone, the scenes without the music, and its sound alone are timed beside it.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "app/show.h"
#include "app/show_length.h"
#include "app/sound_collector.h"
#include "platform/machine.h"

namespace mode13 {
namespace {

// Keeps the latest frame and counts the sound. A frame whose screen has not been written since the
// one before is that frame again: only its palette is taken.
struct FrameCopy final : FrameSink, SoundOutput {
  Machine* machine = nullptr;
  std::array<std::uint8_t, FrameBytes> pixels{};
  std::array<std::uint8_t, 768> palette{};
  std::uint64_t version = 0;
  std::uint64_t frames = 0, frames_copied = 0;
  std::int64_t sound_frames = 0;
  void retrace_started(std::uint64_t) override {
    ++frames;
    if (const std::uint64_t v = machine->vga.screen_version(); v != version || frames == 1) {
      pixels = machine->vga.screen();
      version = v;
      ++frames_copied;
    }
    palette = machine->vga.palette();
  }
  void write_frames(const std::int16_t*, std::size_t frames_written) override {
    sound_frames += static_cast<std::int64_t>(frames_written);
  }
};

// Show-seconds per real second: how many times faster than real time the show renders.
void count_realtime(benchmark::State& state) {
  const double show_seconds =
      static_cast<double>(ShowFrames) * MachineClock::DotsPerFrame / MachineClock::DotClock;
  state.counters["x_realtime"] = benchmark::Counter(
      show_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void report(benchmark::State& state, const FrameCopy& sink) {
  if (sink.frames != static_cast<std::uint64_t>(ShowFrames))
    state.SkipWithError("not the whole show");
  count_realtime(state);
  state.counters["frames_copied"] = static_cast<double>(sink.frames_copied);
}

void WholeShowHeadless(benchmark::State& state) {
  FrameCopy last;
  for (auto _ : state) {
    Machine machine{MachineConfig{}};
    Show show(machine, ShowConfig{});
    FrameCopy sink;
    sink.machine = &machine;
    machine.clock.set_frame_sink(&sink);
    machine.gus.set_output(&sink);
    run_show(show);
    benchmark::DoNotOptimize(sink.pixels);
    last = sink;
  }
  if (last.sound_frames == 0) state.SkipWithError("no sound");
  report(state, last);
}
BENCHMARK(WholeShowHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sound alone, as a WAV export makes it: the player and the card on their schedule with no
// scene drawn. Its sound is checked to be the whole show's, sample for sample, against one headless
// run. The sound is kept with room for 50 s, past the show's end: a run that fills it all may
// have been cut, and is not taken as the whole show's.
void SoundOnlyShow(benchmark::State& state) {
  const auto run = [](bool sound_only) {
    Machine machine{MachineConfig{}};
    Show show(machine, ShowConfig{});
    std::vector<std::int16_t> samples;
    SoundCollector sound(samples, std::size_t{50} * machine.config.sample_rate);
    machine.gus.set_output(&sound);
    sound_only ? run_sound_only(show) : run_show(show);
    machine.gus.set_output(nullptr);
    if (sound.full()) samples.clear();
    return samples;
  };
  std::vector<std::int16_t> last;
  for (auto _ : state) {
    last = run(true);
    benchmark::DoNotOptimize(last.data());
  }
  if (last.empty() || last != run(false)) state.SkipWithError("not the whole show's sound");
  count_realtime(state);
}
BENCHMARK(SoundOnlyShow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames with no music: the player never starts, so the card is never written and the
// clock renders no sound; what is left is the scenes' own work and the frames' hand-over.
void WholeShowFramesOnly(benchmark::State& state) {
  FrameCopy last;
  for (auto _ : state) {
    Machine machine{MachineConfig{}};
    machine.clock.set_sound_source(nullptr);
    Show show(machine, ShowConfig{});
    FrameCopy sink;
    sink.machine = &machine;
    machine.clock.set_frame_sink(&sink);
    set_video_mode(machine.vga, 0x13);
    run_scenes(show);
    benchmark::DoNotOptimize(sink.pixels);
    last = sink;
  }
  report(state, last);
}
BENCHMARK(WholeShowFramesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mode13
