// The large-mesh scene over the tunnel: its timeline, angles, palette, hidden faces and box copies.
#include "render3d/large_mesh_scene.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "app/assets.h"
#include "render3d/small_mesh_scene.h"
#include "render3d/transform.h"
#include "render3d/tunnel.h"
#include "render3d_fixture.h"

namespace mode13 {
namespace {

using test::set_face;
using test::set_vertex;

TEST(LargeMeshAngles, FromTheFrameCount) {
  struct Case {
    std::uint16_t c;
    int a, b;
  };
  // c = 300 sets the angles of the frame with c = 299; c = 1 leaves those after the scene.
  for (const Case& k : {Case{300, 21, 233}, Case{2, 13, 251}, Case{1, 7, 250}}) {
    const RotationAngles r = large_mesh_angles(k.c);
    EXPECT_EQ(r.angle_a, k.a) << "c = " << k.c;
    EXPECT_EQ(r.angle_b, k.b) << "c = " << k.c;
  }
  // As signed values a sways within -32..31 and b within -24..7.
  for (std::uint16_t c = 1; c <= 300; ++c) {
    const RotationAngles r = large_mesh_angles(c);
    const int a = static_cast<std::int8_t>(r.angle_a), b = static_cast<std::int8_t>(r.angle_b);
    EXPECT_TRUE(a >= -32 && a <= 31 && b >= -24 && b <= 7) << "c = " << c;
  }
}

TEST(LargeMeshFaceGroups, BandsAndTheFacesThatVanish) {
  struct Case {
    std::uint16_t face;
    int band;
    bool hideable;
  };
  const Case cases[] = {{0, 96, true},    {9, 96, true},    {10, 32, true},    {49, 32, true},
                        {50, 0, false},   {1653, 0, false}, {1654, 64, false}, {1664, 64, false},
                        {1665, 64, true}, {1666, 96, true}, {1675, 96, true},  {1676, 32, true},
                        {1715, 32, true}, {1716, 0, false}, {2485, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(large_mesh_band_offset(c.face), c.band) << "face " << c.face;
    EXPECT_EQ(large_mesh_face_hideable(c.face), c.hideable) << "face " << c.face;
  }
}

TEST(SetLargeMeshPalette, FourBandsDarkerWithDepth) {
  auto machine = test::make_machine();
  set_large_mesh_palette(machine->vga);
  const auto& p = machine->vga.palette();
  const auto entry = [&](int e) {
    return std::array<int, 3>{p[3 * e], p[3 * e + 1], p[3 * e + 2]};
  };
  EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(entry(1), (std::array<int, 3>{0, 63, 63}));
  EXPECT_EQ(entry(32), (std::array<int, 3>{0, 1, 1}));
  EXPECT_EQ(entry(33), (std::array<int, 3>{63, 63, 31}));
  EXPECT_EQ(entry(64), (std::array<int, 3>{1, 1, 0}));
  EXPECT_EQ(entry(65), (std::array<int, 3>{32, 0, 0}));
  EXPECT_EQ(entry(96), (std::array<int, 3>{1, 0, 0}));
  EXPECT_EQ(entry(97), (std::array<int, 3>{16, 16, 16}));
  EXPECT_EQ(entry(127), (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(entry(128), (std::array<int, 3>{0, 0, 0}));
}

struct BoxCopy {
  BoxCopy() {
    buffers = std::make_unique<FrameBuffers>();
    buffers->backdrop_buffer.fill(5);
  }
  bool copied(int x, int y) const {
    return buffers->back_buffer[static_cast<std::size_t>(y) * 320 + x] == 5;
  }
  int copied_count() const {
    return static_cast<int>(
        std::count(buffers->back_buffer.begin(), buffers->back_buffer.end(), 5));
  }
  std::unique_ptr<FrameBuffers> buffers;
};

TEST(RestoreDirtyBox, WholeWordsFromLeftAndOnlyWithinTheFrame) {
  {
    BoxCopy b;  // one word: up to three bytes past right
    restore_dirty_box({10, 12, 20, 21}, *b.buffers);
    EXPECT_TRUE(b.copied(10, 20) && b.copied(13, 20) && b.copied(13, 21));
    EXPECT_FALSE(b.copied(9, 20) || b.copied(14, 20) || b.copied(10, 19) || b.copied(10, 22));
    EXPECT_EQ(b.copied_count(), 8);
  }
  {
    BoxCopy b;  // three words from 310 would run to 321: cut at the row's end, not wrapped
    restore_dirty_box({310, 318, 50, 50}, *b.buffers);
    EXPECT_TRUE(b.copied(310, 50) && b.copied(319, 50));
    EXPECT_FALSE(b.copied(0, 51) || b.copied(1, 51));
    EXPECT_EQ(b.copied_count(), 10);
  }
  {
    BoxCopy b;  // a box reaching past every side: the frame and nothing else
    restore_dirty_box({-10, 330, -5, 206}, *b.buffers);
    EXPECT_EQ(b.copied_count(), 64000);
  }
  {
    BoxCopy b;  // wholly outside
    restore_dirty_box({400, 500, 10, 20}, *b.buffers);
    restore_dirty_box({10, 20, 200, 206}, *b.buffers);
    EXPECT_EQ(b.copied_count(), 0);
  }
}

TEST(PresentDirtyBox, CopiesTheBoxToTheScreenWithoutTouchingThePalette) {
  auto machine = test::make_machine();
  auto buffers = std::make_unique<FrameBuffers>();
  buffers->back_buffer.fill(9);
  present_dirty_box({300, 330, 190, 230}, *buffers, machine->vga);
  const auto& s = machine->vga.screen();
  EXPECT_EQ(std::count(s.begin(), s.end(), 9), 20 * 10);
  EXPECT_EQ(s[199 * 320 + 319], 9);
  for (const std::uint8_t c : machine->vga.palette()) ASSERT_EQ(c, 0);
}

// A large mesh of three triangles in separate columns: a first-eyeball face on the left, face 1665
// in the middle and face 1664 on the right. All other faces are one point and draw nothing.
void load_fixture(Render3dState& state) {
  Mesh& m = state.large_mesh;
  set_vertex(m, 1, 0, -160, -160);
  set_vertex(m, 2, 0, 160, -160);
  set_vertex(m, 3, 0, 0, 160);
  set_vertex(m, 4, 0, 320, -80);
  set_vertex(m, 5, 0, 480, -80);
  set_vertex(m, 6, 0, 400, 80);
  set_vertex(m, 7, 0, -480, -80);
  set_vertex(m, 8, 0, -320, -80);
  set_vertex(m, 9, 0, -400, 80);
  set_face(m, 1665, 1, 2, 3);
  set_face(m, 1664, 4, 5, 6);
  set_face(m, 0, 7, 8, 9);
  state.tunnel_palette = tunnel_palette_table_from(embedded_assets().tunnel_palette_table);
}

struct Seen {
  bool left = false, middle = false, right = false;
  bool operator==(const Seen&) const = default;
};

// Mesh pixels (anything below the tunnel's colours) in the three column ranges.
Seen mesh_seen(const std::uint8_t* frame) {
  Seen s;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (frame[y * 320 + x] >= 159) continue;
      (x < 110 ? s.left : x < 210 ? s.middle : s.right) = true;
    }
  }
  return s;
}

TEST(LargeMeshScene, TimelineAnglesPaletteAndTheVanishingFaces) {
  auto machine = test::make_machine();
  auto state = std::make_unique<Render3dState>();
  auto buffers = std::make_unique<FrameBuffers>();
  load_fixture(*state);
  build_tunnel_backdrop(state->triangle, state->row, buffers->backdrop_buffer);

  std::vector<Seen> seen(301);
  std::vector<RotationAngles> angles(301);
  {
    test::RetraceRecorder rec(machine->clock, [&](std::uint64_t n) {
      ASSERT_LE(n, 300u);
      seen[n] = mesh_seen(machine->vga.screen().data());
      angles[n] = state->angles;
    });
    large_mesh_scene(*state, *buffers, machine->vga);
  }
  EXPECT_EQ(machine->clock.retraces_begun(), 300u);

  // Frames 300..297 are drawn but not shown: the bare tunnel until the frame with c = 296.
  const Seen none{}, all{true, true, true}, kept{false, false, true};
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(seen[n], none) << "retrace " << n;
  for (int n = 6; n <= 202; ++n) EXPECT_EQ(seen[n], all) << "retrace " << n;
  for (int n = 203; n <= 300; ++n) EXPECT_EQ(seen[n], kept) << "retrace " << n;
  EXPECT_EQ(mesh_seen(machine->vga.screen().data()), kept);
  EXPECT_EQ(mesh_seen(buffers->back_buffer.data()), kept);

  // The first frame is drawn facing straight on, the second at the first swaying angles.
  EXPECT_EQ(angles[1].angle_a, 0);
  EXPECT_EQ(angles[1].angle_b, 0);
  EXPECT_EQ(angles[2].angle_a, 21);
  EXPECT_EQ(angles[2].angle_b, 233);
  EXPECT_EQ(state->angles.angle_a, 7);
  EXPECT_EQ(state->angles.angle_b, 250);
  EXPECT_EQ(state->tunnel_phase, 84);
  EXPECT_TRUE(state->faces_hidden);
  EXPECT_EQ(state->vertex_count, LargeMeshVertices);
  EXPECT_EQ(state->face_count, LargeMeshFaces);

  // Scaled once, in place, by an arithmetic shift of 3.
  EXPECT_EQ(state->large_mesh.vertex_y[1], -20);
  EXPECT_EQ(state->large_mesh.vertex_z[9], 10);

  // The last frame wrote the tunnel's entries from phase 85, before the final decrement.
  const auto& p = machine->vga.palette();
  for (int j = 0; j < 128; ++j) {
    ASSERT_EQ(p[3 * (128 + j)], state->tunnel_palette.rgb[3 * (85 + j)]) << "entry " << 128 + j;
  }
  EXPECT_EQ(p[3 * 1 + 1], 63);  // and the mesh's bands below
}

TEST(LargeMeshScene, AnEmptyMeshStillRunsItsThreeHundredFrames) {
  auto machine = test::make_machine();
  auto state = std::make_unique<Render3dState>();
  auto buffers = std::make_unique<FrameBuffers>();
  build_tunnel_backdrop(state->triangle, state->row, buffers->backdrop_buffer);
  large_mesh_scene(*state, *buffers, machine->vga);
  EXPECT_EQ(machine->clock.retraces_begun(), 300u);
  EXPECT_EQ(buffers->back_buffer, buffers->backdrop_buffer);
}

// With the embedded skull: restoring and presenting only the boxes shows, in every shown frame,
// exactly what a whole redraw of the tunnel and the mesh at that frame's angles would.
TEST(LargeMeshScene, PartialCopiesShowWhatAWholeRedrawWould) {
  auto machine = test::make_machine();
  auto state = std::make_unique<Render3dState>();
  auto buffers = std::make_unique<FrameBuffers>();
  ASSERT_TRUE(load_render3d_assets(*state, embedded_assets().meshes,
                                   embedded_assets().tunnel_palette_table));
  build_tunnel_backdrop(state->triangle, state->row, buffers->backdrop_buffer);
  auto redraw = std::make_unique<Render3dState>();
  auto whole = std::make_unique<Frame>();
  int compared = 0;
  {
    test::RetraceRecorder rec(machine->clock, [&](std::uint64_t n) {
      if (n < 6) return;  // nothing of the mesh shown yet
      // Retrace n shows the frame with c = 302 - n, drawn at the angles set by the frame before.
      const auto c = static_cast<std::uint16_t>(302 - n);
      redraw->large_mesh = state->large_mesh;
      redraw->face_order = state->face_order;
      redraw->face_count = LargeMeshFaces;
      redraw->faces_hidden = c < LargeMeshHideFacesAt;
      const RotationAngles angles = large_mesh_angles(static_cast<std::uint16_t>(c + 1));
      rotate_and_project(redraw->large_mesh, LargeMeshVertices, angles, redraw->projected);
      shade_from_depth(redraw->projected, LargeMeshVertices, 31);
      *whole = buffers->backdrop_buffer;
      draw_large_mesh(*redraw, *whole);
      ASSERT_TRUE(std::equal(whole->begin(), whole->end(), machine->vga.screen().begin()))
          << "retrace " << n;
      ++compared;
    });
    large_mesh_scene(*state, *buffers, machine->vga);
  }
  EXPECT_EQ(compared, 295);
}

// Any coordinates at all, with faces that name real vertices: the scenes' copies and fills stay in
// their frames. Writes past BackBuffer would land in BackdropBuffer, which only the tunnel may
// touch.
TEST(Render3dScenes, WildMeshesWriteNothingOutsideTheirFrames) {
  auto machine = test::make_machine();
  auto state = std::make_unique<Render3dState>();
  auto buffers = std::make_unique<FrameBuffers>();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(-32768, 32767);
  const auto scramble = [&](Mesh& m, std::uint16_t vertices, std::uint16_t faces) {
    std::uniform_int_distribution<int> vertex(0, vertices - 1);
    for (std::uint16_t v = 0; v < vertices; ++v) {
      set_vertex(m, v, static_cast<std::int16_t>(coordinate(random)),
                 static_cast<std::int16_t>(coordinate(random)),
                 static_cast<std::int16_t>(coordinate(random)));
    }
    for (std::uint16_t f = 0; f < faces; ++f) {
      set_face(m, f, static_cast<std::uint16_t>(vertex(random)),
               static_cast<std::uint16_t>(vertex(random)),
               static_cast<std::uint16_t>(vertex(random)));
    }
  };
  scramble(state->large_mesh, LargeMeshVertices, LargeMeshFaces);
  scramble(state->small_mesh, SmallMeshVertices, SmallMeshFaces);
  build_tunnel_backdrop(state->triangle, state->row, buffers->backdrop_buffer);
  const Frame tunnel = buffers->backdrop_buffer;
  const std::array<std::uint8_t, 768> palette = machine->vga.palette();
  // A few frames of each scene's drawing and copying at their angles (whole scenes would spend
  // minutes on spans a thousand pixels wide).
  state->vertex_count = LargeMeshVertices;
  state->face_count = LargeMeshFaces;
  state->dirty_box = DirtyBox{0, ScreenWidth - 1, 0, ScreenHeight - 1};
  for (const int c : {300, 299, 250, 101, 2}) {
    state->angles = large_mesh_angles(static_cast<std::uint16_t>(c));
    state->faces_hidden = c < 100;
    draw_large_mesh_frame(*state, *buffers);
    present_dirty_box(state->dirty_box, *buffers, machine->vga);
  }
  EXPECT_EQ(buffers->backdrop_buffer, tunnel);
  EXPECT_NE(buffers->back_buffer, tunnel);  // something was drawn
  prepare_small_mesh(*state);
  for (const int c : {850, 600, 79, 40, 1}) {
    state->angles.angle_a = static_cast<std::uint8_t>(state->angles.angle_a + 37);
    draw_small_mesh_frame(*state, *buffers, static_cast<std::uint16_t>(c));
    present_back_buffer(*buffers, machine->vga);
  }
  EXPECT_EQ(buffers->backdrop_buffer, tunnel);
  EXPECT_EQ(machine->vga.palette(), palette);  // the palette lies just past the screen
}

}  // namespace
}  // namespace mode13
