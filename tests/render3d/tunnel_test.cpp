// The flat filler, the tunnel's squares and its cycling palette.
#include "render3d/tunnel.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/assets.h"
#include "render3d/flat_triangle.h"
#include "render3d_fixture.h"

namespace mode13 {
namespace {

// A plain pair with equality, so that whole squares can be compared in one expectation.
struct Corner {
  int column, row;
  bool operator==(const Corner&) const = default;
};

std::array<Corner, 4> corners_of(int n) {
  std::array<Corner, 4> out;
  const auto c = tunnel_square_corners(n);
  for (int k = 0; k < 4; ++k) out[k] = {c[k].column, c[k].row};
  return out;
}

// The corners go round the square in order, so the first and third are opposite. In square 94
// their midpoint is (159.5, 101), within a pixel of the screen centre, and squares 94 and 96
// differ mainly by a turn.
TEST(TunnelSquare, CornersOfTheExampleSquares) {
  EXPECT_EQ(corners_of(94), (std::array<Corner, 4>{{{253, 98}, {156, 7}, {66, 104}, {162, 194}}}));
  EXPECT_EQ(corners_of(96), (std::array<Corner, 4>{{{253, 79}, {138, 7}, {67, 122}, {181, 193}}}));
  EXPECT_EQ(corners_of(31),
            (std::array<Corner, 4>{{{190, 97}, {155, 70}, {129, 105}, {163, 131}}}));
}

TEST(BuildTunnelBackdrop, NestedRingsFromColour225OutsideTo159AtTheCentre) {
  auto backdrop = std::make_unique<Frame>();
  TriangleSetup t;
  std::int16_t row = 0;
  build_tunnel_backdrop(t, row, *backdrop);
  const auto at = [&](int x, int y) { return (*backdrop)[static_cast<std::size_t>(y) * 320 + x]; };
  EXPECT_EQ(at(160, 100), 159);
  EXPECT_EQ(at(0, 0), 225);
  EXPECT_EQ(at(319, 0), 225);
  EXPECT_EQ(at(0, 199), 225);
  EXPECT_EQ(at(319, 199), 225);
  // Every ring shows, and nothing else does.
  const std::set<int> colours(backdrop->begin(), backdrop->end());
  // Comparing whole sets catches both a ring that is completely covered by the next one and a
  // stray colour; 159 to 225 makes 67 colours.
  std::set<int> expected;
  for (int c = 159; c <= 225; ++c) expected.insert(c);
  EXPECT_EQ(colours, expected);
  // Outward along the row through the centre the colours never fall.
  for (int x = 161; x < 320; ++x) EXPECT_GE(at(x, 100), at(x - 1, 100)) << "column " << x;
}

TEST(FlatTriangle, FillsRowsTopToAboveTheBottomVertex) {
  auto frame = std::make_unique<Frame>();
  TriangleSetup t;
  t.x0 = 20, t.y0 = 10, t.x1 = 10, t.y1 = 14, t.x2 = 30, t.y2 = 14;
  std::int16_t row = 0;
  flat_triangle(t, row, 7, *frame);
  // The row variable is left at the first row not filled, which is the base row itself.
  EXPECT_EQ(row, 14);
  for (int y = 0; y < 200; ++y) {
    int count = 0;
    for (int x = 0; x < 320; ++x) count += (*frame)[static_cast<std::size_t>(y) * 320 + x] == 7;
    // Row 10 is the apex alone, each row after it widens by 2.5 columns a side, truncated.
    const int expected = y == 10 ? 1 : y == 11 ? 6 : y == 12 ? 11 : y == 13 ? 16 : 0;
    EXPECT_EQ(count, expected) << "row " << y;
  }
}

TEST(FlatTriangle, OneRowFillsNothingAndWildTrianglesStayInTheFrame) {
  // The zeroed arrays lie on either side of the frame in memory, so a write that runs a little
  // past either end turns one of their zeros into 9.
  struct Guarded {
    std::array<std::uint8_t, 4096> before{};
    Frame frame{};
    std::array<std::uint8_t, 4096> after{};
  };
  auto g = std::make_unique<Guarded>();
  TriangleSetup t;
  t.x0 = 10, t.y0 = 50, t.x1 = 200, t.y1 = 50, t.x2 = 100, t.y2 = 50;
  std::int16_t row = 0;
  flat_triangle(t, row, 9, g->frame);
  EXPECT_EQ(std::count(g->frame.begin(), g->frame.end(), 9), 0);
  // These reach beyond all four sides of the frame, and in the second the x difference of 64000
  // does not even fit a signed 16-bit word.
  const std::int16_t wild[][6] = {{-400, -100, 500, 20, 100, 300},
                                  {-32000, -32000, 32000, 0, 0, 32000},
                                  {319, -5, 330, 100, -10, 210}};
  for (const auto& w : wild) {
    t.x0 = w[0], t.y0 = w[1], t.x1 = w[2], t.y1 = w[3], t.x2 = w[4], t.y2 = w[5];
    flat_triangle(t, row, 9, g->frame);
  }
  EXPECT_EQ(std::count(g->before.begin(), g->before.end(), 0), 4096);
  EXPECT_EQ(std::count(g->after.begin(), g->after.end(), 0), 4096);
  // The flat triangle left no 9 behind, so any found here come from the wild ones: they are
  // clipped, not dropped whole.
  EXPECT_GT(std::count(g->frame.begin(), g->frame.end(), 9), 0);
}

TEST(TunnelPaletteTable, TheEmbeddedTableIsTheMirroredMagentaRamp) {
  const TunnelPaletteTable table =
      tunnel_palette_table_from(embedded_assets().tunnel_palette_table);
  for (int k = 0; k < 256; ++k) {
    const int m = k % 128;
    // Each level fills two entries: 31 falls to 0 over entries 0..63, then rises back to 31 by
    // entry 127. The second 128 entries repeat the first.
    const int v = m < 64 ? 31 - m / 2 : (m - 64) / 2;
    EXPECT_EQ(table.rgb[3 * k], v) << "entry " << k;
    EXPECT_EQ(table.rgb[3 * k + 1], 0) << "entry " << k;
    EXPECT_EQ(table.rgb[3 * k + 2], v) << "entry " << k;
  }
}

TEST(SetTunnelPalette, WritesEntries128To255FromThePhase) {
  auto machine = test::make_machine();
  const TunnelPaletteTable table =
      tunnel_palette_table_from(embedded_assets().tunnel_palette_table);
  const auto entry = [&](int e) {
    const auto& p = machine->vga.palette();
    return std::array<int, 3>{p[3 * e], p[3 * e + 1], p[3 * e + 2]};
  };
  const std::array<int, 3> magenta = {31, 0, 31}, black = {0, 0, 0};
  // At phase 0 entry e shows table entry e - 128, so the black in the middle, table entries
  // 62..65, lands on 190..193.
  set_tunnel_palette(machine->vga, table, 0);
  EXPECT_EQ(entry(128), magenta);
  EXPECT_EQ(entry(129), magenta);
  for (int e = 190; e <= 193; ++e) EXPECT_EQ(entry(e), black) << "entry " << e;
  EXPECT_EQ(entry(255), magenta);
  EXPECT_EQ(entry(127), black);  // below the tunnel's entries: untouched
  set_tunnel_palette(machine->vga, table, 127);
  EXPECT_EQ(entry(128), magenta);
  EXPECT_EQ(entry(129), magenta);
  // Phase 127 starts at table entry 127, so entry 131 shows table entry 130, where the ramp has
  // dropped to 30. The last entry read would be 254, which the repeated second half of the table
  // provides.
  EXPECT_EQ(entry(131), (std::array<int, 3>{30, 0, 30}));
}

}  // namespace
}  // namespace mode13
