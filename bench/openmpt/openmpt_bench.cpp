// The show's module rendered by libopenmpt to memory at 48 kHz with linear interpolation, for a
// whole show's length: the anchor that BM_PlayerRenderShowLength (the player, the chip-rate card,
// its output stage and resampler, to memory) is read against, library against library, in the same
// run.
#include <benchmark/benchmark.h>

#include <libopenmpt/libopenmpt.hpp>
#include <vector>

#include "app/assets.h"

namespace {

void BM_LibopenmptRenderShowLength(benchmark::State& state) {
  const mode13::ConstBytes module = mode13::embedded_assets().embedded_module;
  std::vector<float> buffer(2 * 1024);
  constexpr std::size_t Frames = 49.45 * 48000;  // the show's length
  for (auto _ : state) {
    openmpt::module mod(module.data(), module.size());
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
    std::size_t done = 0, sounding = 0;
    while (done < Frames) {
      const std::size_t n = mod.read_interleaved_stereo(
          48000, std::min<std::size_t>(1024, Frames - done), buffer.data());
      if (n == 0) break;
      for (std::size_t i = 0; i < 2 * n; ++i) sounding += buffer[i] != 0;
      done += n;
    }
    if (sounding == 0) state.SkipWithError("libopenmpt played nothing");
    benchmark::DoNotOptimize(sounding);
  }
  state.counters["sound_seconds"] = 49.45;
}
BENCHMARK(BM_LibopenmptRenderShowLength)->Unit(benchmark::kMillisecond);

}  // namespace
