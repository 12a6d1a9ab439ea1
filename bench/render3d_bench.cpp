// The 3D scenes' per-frame drawing with the embedded meshes, and the span fill it spends its time
// in.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "app/assets.h"
#include "platform/machine.h"
#include "render3d/gouraud.h"
#include "render3d/large_mesh_scene.h"
#include "render3d/small_mesh_scene.h"
#include "render3d/transform.h"
#include "render3d/tunnel.h"

namespace mode13 {
namespace {

// Nothing is checked here: whether the meshes were accepted is left in meshes_loaded, which the
// frame benchmarks put in their label.
std::unique_ptr<Render3dState> loaded_state() {
  auto state = std::make_unique<Render3dState>();
  load_render3d_assets(*state, embedded_assets().meshes, embedded_assets().tunnel_palette_table);
  return state;
}

// One frame of the large-mesh scene without the retrace: restore, transform, shade, 2486 faces,
// box, and the box's copy to the screen.
void BM_LargeMeshFrame(benchmark::State& bench) {
  auto machine = std::make_unique<Machine>(MachineConfig{});
  auto state = loaded_state();
  auto buffers = std::make_unique<FrameBuffers>();
  build_tunnel_backdrop(state->triangle, state->row, buffers->backdrop_buffer);
  // The scaling, projection and sort below all take these counts, so they are set first.
  state->vertex_count = LargeMeshVertices;
  state->face_count = LargeMeshFaces;
  scale_large_mesh(state->large_mesh, state->vertex_count);
  rotate_and_project(state->large_mesh, state->vertex_count, state->angles, state->projected);
  // Reads the projection made just above, so it must follow it. The loop below makes no sort call
  // of its own.
  sort_faces_by_depth(state->large_mesh, state->face_count, state->projected, state->face_keys,
                      state->face_order);
  buffers->back_buffer = buffers->backdrop_buffer;
  // The first pass has no earlier frame's box, so the box starts as the whole screen, its edges
  // inclusive.
  state->dirty_box = DirtyBox{0, ScreenWidth - 1, 0, ScreenHeight - 1};
  std::uint16_t c = 296;
  for (auto _ : bench) {
    state->angles = large_mesh_angles(c);
    draw_large_mesh_frame(*state, *buffers);
    present_dirty_box(state->dirty_box, *buffers, machine->vga);
    benchmark::DoNotOptimize(machine->vga.screen_memory());
    // Runs 296, 295, ... 1 and then 296 again, so c is never 0 and the angles repeat every 296
    // passes.
    c = c == 1 ? 296 : static_cast<std::uint16_t>(c - 1);
  }
  bench.SetLabel(state->meshes_loaded ? "embedded meshes" : "meshes refused: empty");
}
BENCHMARK(BM_LargeMeshFrame)->Unit(benchmark::kMicrosecond);

// One frame of the small-mesh scene without the retrace: clear, transform, shade, sort, 220 faces.
void BM_SmallMeshFrame(benchmark::State& bench) {
  auto state = loaded_state();
  auto buffers = std::make_unique<FrameBuffers>();
  prepare_small_mesh(*state);
  scale_small_mesh(state->small_mesh, state->vertex_count);
  state->angles = {7, 250};
  for (auto _ : bench) {
    draw_small_mesh_frame(*state, *buffers, 400);
    benchmark::DoNotOptimize(buffers->back_buffer.data());
    // The cast wraps at 256, so 254 is followed by 0; in steps of 2 each angle is back at its
    // start after 128 frames.
    state->angles.angle_a = static_cast<std::uint8_t>(state->angles.angle_a + 2);
    state->angles.angle_b = static_cast<std::uint8_t>(state->angles.angle_b + 2);
  }
  bench.SetLabel(state->meshes_loaded ? "embedded meshes" : "meshes refused: empty");
}
BENCHMARK(BM_SmallMeshFrame)->Unit(benchmark::kMicrosecond);

void BM_GouraudSpan(benchmark::State& bench) {
  std::array<std::uint8_t, ScreenWidth> row{};
  const int count = static_cast<int>(bench.range(0));
  for (auto _ : bench) {
    gouraud_span(row.data(), 0, count, 20 * 128, 300);
    benchmark::DoNotOptimize(row.data());
    // Makes the compiler treat the row as read and changed, so that repeating the same fill is not
    // optimised away.
    benchmark::ClobberMemory();
  }
  // Items are pixels, so the rates of short and long spans can be compared directly.
  bench.SetItemsProcessed(bench.iterations() * count);
}
// 320 fills the row exactly; a larger count would run past its end.
BENCHMARK(BM_GouraudSpan)->Arg(16)->Arg(320);

}  // namespace
}  // namespace mode13
