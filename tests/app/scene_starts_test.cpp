/*
 * Plays the show's scenes back to back on one machine and checks the frame each begins on against
 * ShowScenes, and the last frame against ShowFrames. A sink on the machine's clock keeps the
 * newest retrace number, which is read just before each scene runs. A scene one frame too long
 * therefore shifts every later start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/scenes2d_assets.h"
#include "app/show.h"
#include "app/show_length.h"
#include "render3d/large_mesh_scene.h"
#include "render3d/small_mesh_scene.h"
#include "render3d/tunnel.h"

namespace mode13 {
namespace {

struct LastFrame final : FrameSink {
  std::uint64_t n = 0;
  void retrace_started(std::uint64_t frame) override { n = frame; }
};

// The scenes run one by one, as the show runs them, each noting the frame it starts on: the
// players' scene table (scene keys, scene marks, titles) must name those frames.
TEST(SceneStarts, EachSceneStartsOnTheFrameTheSceneTableGives) {
  Machine machine{MachineConfig{}};
  Show show(machine, ShowConfig{});
  LastFrame last;
  machine.clock.set_frame_sink(&last);
  set_video_mode(machine.vga, 0x13);
  const EmbeddedAssets& assets = embedded_assets();
  load_render3d_assets(show.render3d, assets.meshes, assets.tunnel_palette_table);
  build_tunnel_backdrop(show.render3d.triangle, show.render3d.row, show.buffers.backdrop_buffer);
  std::vector<std::uint64_t> starts;
  const auto scene = [&](auto run) {
    // The last retrace belongs to the scene before, so this one starts on the next: after frame
    // 1230 the start is 1231.
    starts.push_back(last.n + 1);
    run();
  };
  Vga& vga = machine.vga;
  FrameBuffers& b = show.buffers;
  scene([&] { title_scene(vga, b, title_assets(assets)); });
  scene([&] { text_page_scene(vga, b, page_assets(assets), 1); });
  scene([&] { picture_reveal_scene(vga, b, picture_image(assets)); });
  scene([&] { text_page_scene(vga, b, page_assets(assets), 2); });
  scene([&] { large_mesh_scene(show.render3d, b, vga); });
  scene([&] { text_page_scene(vga, b, page_assets(assets), 3); });
  scene([&] {
    prepare_small_mesh(show.render3d);
    small_mesh_scene(show.render3d, b, vga);
  });
  // The sink is a local destroyed before the machine, so the clock must let go of it.
  machine.clock.set_frame_sink(nullptr);
  // Stops here on a mismatch, as the loop indexes ShowScenes by the starts' count.
  ASSERT_EQ(starts.size(), ShowScenes.size());
  for (std::size_t i = 0; i < starts.size(); ++i)
    EXPECT_EQ(starts[i], ShowScenes[i].first_frame) << ShowScenes[i].name;
  EXPECT_EQ(last.n, static_cast<std::uint64_t>(ShowFrames));
}

}  // namespace
}  // namespace mode13
