// The 2D scenes' per-frame work, without the retrace wait: a title frame and a reveal step.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/scenes2d_assets.h"
#include "platform/machine.h"

namespace mode13 {
namespace {

// One frame of the title's hold: age every pixel, draw both lines (6 + 9 glyphs), present.
void BM_TitleFrame(benchmark::State& state) {
  Machine machine{MachineConfig{}};
  auto buffers = std::make_unique<FrameBuffers>();
  const TitleAssets assets = title_assets(embedded_assets());
  for (auto _ : state) {
    age_back_buffer(*buffers);
    draw_big_string(*buffers, assets.big_font, 20, 10, assets.title_strings[6]);
    draw_big_string(*buffers, assets.big_font, 0, 110, assets.title_strings[7]);
    present_back_buffer(*buffers, machine.vga);
    benchmark::DoNotOptimize(machine.vga.screen_memory());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TitleFrame);

// One reveal frame at the given width, straight from BackBuffer to the screen.
void BM_RevealStep(benchmark::State& state) {
  Machine machine{MachineConfig{}};
  auto buffers = std::make_unique<FrameBuffers>();
  transpose_picture(*buffers, picture_image(embedded_assets()));
  const auto width = static_cast<std::uint16_t>(state.range(0));
  for (auto _ : state) {
    reveal_step(*buffers, machine.vga, width);
    benchmark::DoNotOptimize(machine.vga.screen_memory());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RevealStep)->Arg(4)->Arg(160)->Arg(320);

// The reveal's one-off transposition of the column-order picture.
void BM_TransposePicture(benchmark::State& state) {
  auto buffers = std::make_unique<FrameBuffers>();
  const PictureImageData picture = picture_image(embedded_assets());
  for (auto _ : state) {
    transpose_picture(*buffers, picture);
    benchmark::DoNotOptimize(buffers->back_buffer.data());
  }
}
BENCHMARK(BM_TransposePicture);

}  // namespace
}  // namespace mode13
