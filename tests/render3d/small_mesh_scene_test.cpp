// The small-mesh scene: fade-in, full palette, glide and the three closing ramps.
#include "render3d/small_mesh_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "render3d_fixture.h"

namespace mode13 {
namespace {

using Rgb = std::array<int, 3>;

Rgb entry_of(const std::array<std::uint8_t, 768>& p, int e) {
  return {p[3 * e], p[3 * e + 1], p[3 * e + 2]};
}

TEST(SmallMeshFadeFactor, RisesEveryOtherFrameThenStopsAt338) {
  struct Case {
    std::uint16_t c;
    int f;  // -1: full palette, no fade
  };
  const Case cases[] = {{850, 0},   {849, 0},   {848, 1},  {847, 1},
                        {600, 125}, {339, 255}, {338, -1}, {1, -1}};
  for (const Case& k : cases) {
    const auto f = small_mesh_fade_factor(k.c);
    EXPECT_EQ(f ? int{*f} : -1, k.f) << "c = " << k.c;
  }
}

TEST(SmallMeshGlide, TwoRowsMoreEachFrameFromC79) {
  EXPECT_EQ(small_mesh_glide(850), 0);
  EXPECT_EQ(small_mesh_glide(80), 0);
  EXPECT_EQ(small_mesh_glide(79), 2);
  EXPECT_EQ(small_mesh_glide(1), 158);
}

TEST(SmallMeshPalette, BandsOfLightAndTheBackground) {
  auto machine = test::make_machine();
  set_small_mesh_palette(machine->vga);
  const auto& p = machine->vga.palette();
  const Rgb background = {38, 16, 38};
  EXPECT_EQ(entry_of(p, 0), background);
  EXPECT_EQ(entry_of(p, 254), background);
  EXPECT_EQ(entry_of(p, 255), background);
  EXPECT_EQ(entry_of(p, 1), (Rgb{57, 39, 39}));
  EXPECT_EQ(entry_of(p, 63), (Rgb{57, 24, 24}));
  EXPECT_EQ(entry_of(p, 64), (Rgb{55, 24, 24}));
  EXPECT_EQ(entry_of(p, 127), (Rgb{55, 39, 39}));
  EXPECT_EQ(entry_of(p, 128), (Rgb{55, 39, 39}));
  EXPECT_EQ(entry_of(p, 191), (Rgb{55, 24, 24}));
  EXPECT_EQ(entry_of(p, 192), (Rgb{55, 24, 24}));
  EXPECT_EQ(entry_of(p, 253), (Rgb{55, 39, 39}));
}

TEST(FadePaletteIn, ScalesEveryComponentOfThePaletteAsItStands) {
  auto machine = test::make_machine();
  set_small_mesh_palette(machine->vga);
  fade_palette_in(machine->vga, 128);
  EXPECT_EQ(entry_of(machine->vga.palette(), 0), (Rgb{19, 8, 19}));
  EXPECT_EQ(entry_of(machine->vga.palette(), 1), (Rgb{28, 19, 19}));
  fade_palette_in(machine->vga, 255);
  EXPECT_EQ(entry_of(machine->vga.palette(), 0), (Rgb{18, 7, 18}));
}

// The expected entry 0 after closing ramp step i (1..54).
Rgb ramp(int i) {
  if (i <= 22) return {39 - i, 16, 39 - i};
  if (i <= 38) return {39 - i, 16, 16};
  return {0, 54 - i, 54 - i};
}

TEST(SmallMeshScene, FadeInGlideAndClosingRampsOver1066Frames) {
  auto machine = test::make_machine();
  auto state = std::make_unique<Render3dState>();
  auto buffers = std::make_unique<FrameBuffers>();
  // One triangle seen from both sides, so one of its faces always passes the winding test.
  Mesh& m = state->small_mesh;
  test::set_vertex(m, 1, 0, -60, -60);
  test::set_vertex(m, 2, 0, 60, -60);
  test::set_vertex(m, 3, 0, 0, 60);
  test::set_face(m, 0, 1, 2, 3);
  test::set_face(m, 1, 1, 3, 2);
  state->angles = {7, 250};       // as the large-mesh scene leaves them
  buffers->back_buffer.fill(33);  // whatever the last scene left
  prepare_small_mesh(*state);

  std::vector<Rgb> background(1067);
  std::vector<bool> palette_black(1067), mesh_shown(1067);
  {
    test::RetraceRecorder rec(machine->clock, [&](std::uint64_t n) {
      ASSERT_LE(n, 1066u);
      const auto& p = machine->vga.palette();
      const auto& s = machine->vga.screen();
      background[n] = entry_of(p, 0);
      palette_black[n] = std::all_of(p.begin(), p.end(), [](std::uint8_t v) { return v == 0; });
      mesh_shown[n] = std::any_of(s.begin(), s.end(), [](std::uint8_t v) { return v != 0; });
    });
    small_mesh_scene(*state, *buffers, machine->vga);
  }
  EXPECT_EQ(machine->clock.retraces_begun(), 1066u);

  // Before the first fade step the cleared screen shows the background at full strength; the
  // first four frames are drawn black (factors 0, 0, 1, 1).
  EXPECT_EQ(background[1], (Rgb{38, 16, 38}));
  EXPECT_FALSE(mesh_shown[1]);
  // Factor 5, in the eleventh frame, is the first to light a component: 57 x 5 div 256 = 1.
  for (int n = 2; n <= 11; ++n) EXPECT_TRUE(palette_black[n]) << "retrace " << n;
  EXPECT_FALSE(palette_black[12]);
  EXPECT_EQ(background[251], (Rgb{18, 7, 18}));   // c = 601, factor 124
  EXPECT_EQ(background[513], (Rgb{37, 15, 37}));  // c = 339, factor 255
  EXPECT_EQ(background[514], (Rgb{38, 16, 38}));  // c = 338: full strength from here on
  EXPECT_TRUE(std::count(mesh_shown.begin() + 300, mesh_shown.begin() + 700, true) > 300);
  // Lifted off the top: the last frame (c = 1) shows only the background.
  EXPECT_FALSE(mesh_shown[851]);

  for (int n = 851; n <= 1066; ++n) {
    const int i = (n - 851) / 4;
    const Rgb expected = i == 0 ? Rgb{38, 16, 38} : ramp(i);
    EXPECT_EQ(background[n], expected) << "retrace " << n;
    EXPECT_FALSE(mesh_shown[n]);
  }
  EXPECT_EQ(ramp(1), (Rgb{38, 16, 38}));
  EXPECT_EQ(ramp(22), (Rgb{17, 16, 17}));
  EXPECT_EQ(ramp(23), (Rgb{16, 16, 16}));
  EXPECT_EQ(ramp(38), (Rgb{1, 16, 16}));
  EXPECT_EQ(ramp(39), (Rgb{0, 15, 15}));

  // Ends black, with the back buffer and screen all colour 0.
  const auto& p = machine->vga.palette();
  EXPECT_EQ(entry_of(p, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(entry_of(p, 1), (Rgb{57, 39, 39}));
  EXPECT_EQ(entry_of(p, 255), (Rgb{38, 16, 38}));
  EXPECT_TRUE(std::all_of(buffers->back_buffer.begin(), buffers->back_buffer.end(),
                          [](auto v) { return v == 0; }));
  const auto& s = machine->vga.screen();
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](auto v) { return v == 0; }));
  // 850 frames of two units each: 1700 mod 256 = 164.
  EXPECT_EQ(state->angles.angle_a, (7 + 164) % 256);
  EXPECT_EQ(state->angles.angle_b, (250 + 164) % 256);
  EXPECT_EQ(state->small_mesh.vertex_y[1], -20);  // scaled once, by a third
}

}  // namespace
}  // namespace mode13
