// What the player and the card cost for a whole show's length of music (49.45 s), rendered as
// fast as possible without the scenes; the card's output stage alone (DAC hold, filter and
// resampler) on the same music; and, beside them, the same module rendered by openmpt123 (when it
// is installed), so the figures can be read as ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/show_length.h"
#include "platform/gus_output_stage.h"
#include "platform/machine.h"
#include "player/player.h"

namespace {

using namespace mode13;

struct NullOutput final : SoundOutput {
  std::int64_t sounding = 0;  // samples that are not silence, so a run that plays nothing shows
  void write_frames(const std::int16_t* s, std::size_t frames) override {
    for (std::size_t i = 0; i < 2 * frames; ++i) sounding += s[i] != 0;
  }
};

std::string write_module_file() {
  char path[] = "/tmp/mode13-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return {};
  const ConstBytes module = embedded_assets().embedded_module;
  const bool ok = ::write(fd, module.data(), module.size()) == static_cast<ssize_t>(module.size());
  ::close(fd);
  return ok ? path : std::string{};
}

// The chip's frames of a whole show's music, as the card hands them to its output stage: the DAC's
// values, and for each hand-over how many frames and at which frame rate.
struct DacRecording final : SoundOutput {
  struct Handover {
    int frame_ticks;
    std::size_t frames;
  };
  const GusStandIn* card = nullptr;
  std::vector<std::int16_t> samples;
  std::vector<Handover> handovers;
  void write_frames(const std::int16_t* s, std::size_t frames) override {
    samples.insert(samples.end(), s, s + 2 * frames);
    handovers.push_back({card->output_stage().frame_ticks(), frames});
  }
};

// Plays the show's length of the module on a fresh machine, the host's frames to `out` and, where
// given, the chip's to `dac`; false if the module did not load.
bool play_show_music(const std::string& module_path, SoundOutput* out,
                     DacRecording* dac = nullptr) {
  Machine machine{MachineConfig{}};
  machine.gus.set_output(out);
  if (dac) {
    dac->card = &machine.gus;
    machine.gus.set_dac_output(dac);
  }
  machine.dos.resize_program_block(0x5800);  // as start-up does, so the module finds memory
  Player player(machine.gus, machine.timer, machine.dos);
  gus_start_up(player);
  set_player_defaults(player.state);
  if (load_module(player, module_path.c_str()) != load_result::Loaded) return false;
  start_replay(player);
  machine.clock.advance_to(MachineClock::retrace_start(ShowFrames));
  stop_replay(player);
  free_pattern_memory(player);
  return true;
}

void BM_PlayerRenderShowLength(benchmark::State& state) {
  const std::string path = write_module_file();
  if (path.empty()) {
    state.SkipWithError("no temporary module file");
    return;
  }
  for (auto _ : state) {
    NullOutput out;
    if (!play_show_music(path, &out)) state.SkipWithError("module not loaded");
    if (out.sounding == 0) state.SkipWithError("the music was silent");
    benchmark::DoNotOptimize(out.sounding);
  }
  std::remove(path.c_str());
  state.counters["sound_seconds"] = 49.45;
}
BENCHMARK(BM_PlayerRenderShowLength)->Unit(benchmark::kMillisecond);

DacRecording record_show_dac(const std::string& module_path) {
  DacRecording dac;
  if (!play_show_music(module_path, nullptr, &dac)) return {};
  return dac;
}

// The recorded frames through a new output stage, in the same hand-overs, each followed by reading
// the host frames that have come due; gives how many host samples are not silence. Kept out of
// line, so that a profiler can count it apart from the recording.
[[gnu::noinline]] std::int64_t play_through_output_stage(const DacRecording& dac,
                                                         std::uint32_t host_rate,
                                                         std::int64_t& host_frames) {
  GusOutputStage stage(host_rate, true);
  std::vector<std::int16_t> out;
  std::int64_t chip_ticks = 0;  // the chip's clock at the end of the frames handed over
  std::int64_t sounding = 0;
  host_frames = 0;
  const std::int16_t* next = dac.samples.data();
  for (const DacRecording::Handover& h : dac.handovers) {
    if (h.frame_ticks != stage.frame_ticks()) stage.set_frame_ticks(h.frame_ticks);
    stage.write(next, h.frames);
    next += 2 * h.frames;
    chip_ticks += static_cast<std::int64_t>(h.frames) * h.frame_ticks;
    const std::int64_t due = chip_ticks * host_rate / GusOutputStage::ChipClock;
    const auto n = static_cast<std::size_t>(due - host_frames);
    out.resize(2 * n);
    stage.read(out.data(), n);
    for (const std::int16_t s : out) sounding += s != 0;
    host_frames = due;
  }
  return sounding;
}

// The output stage's share of the player's and card's time, on the show's own music.
void BM_OutputStageShowLength(benchmark::State& state) {
  const std::string path = write_module_file();
  const DacRecording dac = path.empty() ? DacRecording{} : record_show_dac(path);
  std::remove(path.c_str());
  if (dac.handovers.empty()) {
    state.SkipWithError("no music recorded");
    return;
  }
  const std::uint32_t host_rate = MachineConfig{}.sample_rate;
  std::int64_t host_frames = 0;
  for (auto _ : state) {
    const std::int64_t sounding = play_through_output_stage(dac, host_rate, host_frames);
    if (sounding == 0) state.SkipWithError("the output stage made silence");
    benchmark::DoNotOptimize(sounding);
  }
  state.counters["host_seconds"] = static_cast<double>(host_frames) / host_rate;
}
BENCHMARK(BM_OutputStageShowLength)->Unit(benchmark::kMillisecond);

void BM_Openmpt123RenderShowLength(benchmark::State& state) {
  const std::string path = write_module_file();
  if (path.empty() || std::system("command -v openmpt123 >/dev/null 2>&1") != 0) {
    state.SkipWithError("openmpt123 not installed");
    std::remove(path.c_str());
    return;
  }
  const std::string command =
      "openmpt123 --quiet --render --no-float --samplerate 48000 --end-time 49.45 " + path +
      " >/dev/null 2>&1";
  const std::string output = path + ".wav";
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(output.c_str());  // it will not replace a file
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("openmpt123 failed");
  }
  std::remove(output.c_str());
  std::remove(path.c_str());
}
BENCHMARK(BM_Openmpt123RenderShowLength)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
