// Sine table, rotation and projection, depth shading and the dirty box.
#include "render3d/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render3d/sine_table.h"
#include "render3d_fixture.h"

namespace mode13 {
namespace {

// Dividing by 255 while counting from i + 1 puts the full turn at entry 254 and makes entry 255
// repeat entry 0.
TEST(SineTable, FollowsItsFormulaEveryEntry) {
  for (int i = 0; i < 256; ++i) {
    const double v = 127.0 * std::sin(2.0 * std::numbers::pi * (i + 1) / 255.0);
    EXPECT_EQ(SineTable[i], static_cast<int>(std::lround(v))) << "entry " << i;
  }
}

TEST(SineTable, StartsOneStepInWithPeriod255) {
  EXPECT_EQ(SineTable[0], 3);
  EXPECT_EQ(SineTable[254], 0);
  EXPECT_EQ(SineTable[255], 3);
  EXPECT_EQ(SineTable[127], -2);
  EXPECT_EQ(SineTable[128], -5);
  // The period is odd, so the half turn falls between entries 126 and 127 and neither rounds to
  // zero; only the full turn does. Near each peak the sine is so flat that seven neighbouring
  // entries round to 127 or -127.
  for (int i = 0; i < 256; ++i) {
    if (i != 254) {
      EXPECT_NE(SineTable[i], 0) << "entry " << i;
    }
    EXPECT_EQ(SineTable[i] == 127, i >= 60 && i <= 66) << "entry " << i;
    EXPECT_EQ(SineTable[i] == -127, i >= 187 && i <= 193) << "entry " << i;
  }
}

struct ProjectionCase {
  std::uint8_t a, b;
  RotationConstants k;
  std::int16_t x, y, z;
  std::int16_t column, row, depth;
};

// The constants are checked before the projected point, so a failure tells whether the angles or
// the vertex arithmetic went wrong. The second and third cases share their angles and differ only
// in the vertex.
TEST(RotateAndProject, ConstantsAndPointsAtTheExampleAngles) {
  const ProjectionCase cases[] = {
      {0, 0, {3, 127, 3, 127, 3, 0, 127, 3}, 10, 20, 30, 199, 41, -23},
      {32, 16, {92, 87, 52, 116, 38, 36, 80, 85}, 10, 20, 30, 172, 63, -64},
      {32, 16, {92, 87, 52, 116, 38, 36, 80, 85}, -40, 5, -7, 224, 92, 49},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "angles " << int(c.a) << ", " << int(c.b) << " vertex "
                                    << c.x << ", " << c.y << ", " << c.z);
    const RotationConstants k = rotation_constants({c.a, c.b});
    EXPECT_EQ(k.s_a, c.k.s_a);
    EXPECT_EQ(k.c_a, c.k.c_a);
    EXPECT_EQ(k.s_b, c.k.s_b);
    EXPECT_EQ(k.c_b, c.k.c_b);
    EXPECT_EQ(k.m1, c.k.m1);
    EXPECT_EQ(k.m2, c.k.m2);
    EXPECT_EQ(k.m3, c.k.m3);
    EXPECT_EQ(k.m4, c.k.m4);
    Mesh mesh;
    test::set_vertex(mesh, 0, c.x, c.y, c.z);
    ProjectedVertices p;
    // The count of 1 limits the work to vertex 0, the only one set.
    rotate_and_project(mesh, 1, {c.a, c.b}, p);
    EXPECT_EQ(p.screen_x[0], c.column);
    EXPECT_EQ(p.screen_y[0], c.row);
    EXPECT_EQ(p.depth[0], c.depth);
  }
}

TEST(RotateAndProject, ProductsAndSumsWrapAt16Bits) {
  // 300 x 127 = 38100 leaves the 16-bit range and wraps to -27436; a wider sum would not.
  Mesh mesh;
  test::set_vertex(mesh, 0, 0, 300, 0);
  ProjectedVertices p;
  rotate_and_project(mesh, 1, {0, 0}, p);
  // With x and z zero only the y product is left. The shift rounds down, so -27436 >> 6 is -429
  // and the column is -269; without the wrap it would be 160 + 595 = 755.
  EXPECT_EQ(p.screen_x[0], 160 + ((-27436) >> 6));
}

TEST(ShadeFromDepth, StretchesTheFramesDepthRangeOverOneToKPlusOne) {
  for (const std::uint16_t k : {std::uint16_t{31}, std::uint16_t{250}}) {
    ProjectedVertices p;
    // The depths run from -17 to 100, a range of 117, and both -17 and 40 occur twice so that
    // equal depths can be seen to get equal shades.
    const std::int16_t depths[] = {40, -17, 40, 3, 100, -17};
    for (int i = 0; i < 6; ++i) p.depth[i] = depths[i];
    shade_from_depth(p, 6, k);
    EXPECT_EQ(p.shade[1], 1);
    EXPECT_EQ(p.shade[5], 1);
    EXPECT_EQ(p.shade[4], k + 1);
    EXPECT_EQ(p.shade[0], p.shade[2]);
    // Depth 40 lies 57 above the minimum: for k = 31, 1767 / 117 gives 15 and shade 16; for k =
    // 250, 14250 / 117 gives 121 and shade 122.
    EXPECT_EQ(p.shade[0], (57 * k) / 117 + 1);  // truncated, never rounded
    EXPECT_EQ(p.shade[3], (20 * k) / 117 + 1);
  }
}

// The depth range is zero here and cannot serve as a divisor, so this case needs its own result.
TEST(ShadeFromDepth, OneDepthForAllGivesShadeOne) {
  ProjectedVertices p;
  p.depth.fill(-5);
  shade_from_depth(p, 10, 250);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p.shade[i], 1);
}

TEST(ComputeDirtyBox, BoundsEveryPointWithAnEightPixelMargin) {
  ProjectedVertices p;
  const std::int16_t xs[] = {120, 101, 240, 180};
  const std::int16_t ys[] = {8, 198, 50, 100};
  for (int i = 0; i < 4; ++i) {
    p.screen_x[i] = xs[i];
    p.screen_y[i] = ys[i];
  }
  DirtyBox box;
  compute_dirty_box(p, 4, box);
  // The extremes are columns 101 and 240 and rows 8 and 198. The margin takes the bottom to 206,
  // below the last screen row, so code using the box must not assume that it ends inside the
  // frame.
  EXPECT_EQ(box.left, 93);
  EXPECT_EQ(box.right, 248);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.bottom, 206);
}

}  // namespace
}  // namespace mode13
