// What the player and the card cost for a whole show's length of music (49.45 s), rendered as
// fast as possible without the scenes; and, beside it, the same module rendered by openmpt123
// (when it is installed), so the two can be read as a ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/assets.h"
#include "platform/machine.h"
#include "player/player.h"

namespace {

using namespace mode13;

constexpr std::int64_t ShowFrames = 3466;  // the show's length in display frames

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

void BM_PlayerRenderShowLength(benchmark::State& state) {
  const std::string path = write_module_file();
  if (path.empty()) {
    state.SkipWithError("no temporary module file");
    return;
  }
  for (auto _ : state) {
    Machine machine{MachineConfig{}};
    NullOutput out;
    machine.gus_bus.set_output(&out);
    machine.dos.resize_program_block(0x5800);  // as start-up does, so the module finds memory
    Player player(machine.gus_bus, machine.timer, machine.dos);
    gus_start_up(player);
    set_player_defaults(player.state);
    if (load_module(player, path.c_str()) != load_result::Loaded)
      state.SkipWithError("module not loaded");
    start_replay(player);
    machine.clock.advance_to(MachineClock::retrace_start(ShowFrames));
    stop_replay(player);
    free_pattern_memory(player);
    if (out.sounding == 0) state.SkipWithError("the music was silent");
    benchmark::DoNotOptimize(out.sounding);
  }
  std::remove(path.c_str());
  state.counters["sound_seconds"] = 49.45;
}
BENCHMARK(BM_PlayerRenderShowLength)->Unit(benchmark::kMillisecond);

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
