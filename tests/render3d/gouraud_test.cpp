// The gouraud filler: span colours, the row walk, culling and the rows each variant draws.
#include "render3d/gouraud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "render3d/span_colours.h"
#include "render3d/triangle_walk.h"

namespace mode13 {
namespace {

// Marks pixels that no fill has written. It is also a valid colour, 238, so a pixel drawn in that
// colour counts as not drawn.
constexpr std::uint8_t Untouched = 0xEE;

// A small deterministic generator, so a failing case can be replayed.
struct Lcg {
  // The state wraps at 32 bits. The low bits of such a generator repeat after short periods, so
  // below() drops eight of them before taking the remainder; n must be positive.
  std::uint32_t state;
  int below(int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
  }
  // Both ends are included. The full range of -32768 to 32767 asks below() for 65536 values, which
  // is why the width is worked out as an int.
  std::int16_t between(int first, int last) {
    return static_cast<std::int16_t>(first + below(last - first + 1));
  }
};

// Shades are in 128ths of a colour. The step is cut towards zero, so from 10 to 20 over five
// pixels it is 1280 / 5 = 256, two colours a pixel. Starting at column 10 keeps these spans clear
// of clipping, and count must not be zero.
std::vector<int> span_colours(std::int16_t shade_left, std::int16_t shade_right, int count) {
  std::array<std::uint8_t, ScreenWidth> row{};
  const auto step = static_cast<std::int16_t>((shade_right - shade_left) / count);
  gouraud_span(row.data(), 10, count, shade_left, step);
  return {row.begin() + 10, row.begin() + 10 + count};
}

TEST(GouraudSpan, TheRotatedAddWithCarryDefinesTheColours) {
  // The carry is set at the start, so the second pixel gains one more than the step: 10, then 10 +
  // 2 + 1 = 13, then 15, 17 and 19 while no carry comes out of the add.
  EXPECT_EQ(span_colours(10 * 128, 20 * 128, 5), (std::vector<int>{10, 13, 15, 17, 19}));
  EXPECT_EQ(span_colours(20 * 128, 10 * 128, 5), (std::vector<int>{20, 19, 17, 15, 13}));
  // A half shade does not round the first pixel up: it shows 100, and the starting carry then
  // makes 101, which stays because a step of 0 produces no further carry.
  EXPECT_EQ(span_colours(100 * 128 + 64, 100 * 128 + 64, 4),
            (std::vector<int>{100, 101, 101, 101}));
  // Evenly shaded: the shade on the first pixel, the shade plus one on all others.
  EXPECT_EQ(span_colours(7 * 128, 7 * 128, 6), (std::vector<int>{7, 8, 8, 8, 8, 8}));
}

TEST(GouraudSpan, ClippedPixelsAreSkippedButStillAdvanceTheColour) {
  std::array<std::uint8_t, ScreenWidth + 8> row;
  row.fill(Untouched);
  // Columns -2..2 from shade 10.0 by 2.0 a pixel: 10, 13 fall left of the row.
  gouraud_span(row.data() + 4, -2, 5, 10 * 128, 2 * 128);
  // Four spare bytes lie ahead of column 0 and four after column 319, so a write just outside the
  // row shows up here.
  EXPECT_EQ(row[3], Untouched);
  EXPECT_EQ(row[4], 15);
  EXPECT_EQ(row[5], 17);
  EXPECT_EQ(row[6], 19);
  EXPECT_EQ(row[7], Untouched);
  row.fill(Untouched);
  // Columns 318 to 322: the first two are drawn in the first two colours and the other three are
  // cut off.
  gouraud_span(row.data() + 4, 318, 5, 10 * 128, 2 * 128);
  EXPECT_EQ(row[4 + 318], 10);
  EXPECT_EQ(row[4 + 319], 13);
  EXPECT_EQ(row[4 + 320], Untouched);
}

// The colours as the carry chain makes them, one pixel after the other.
std::vector<int> chained_colours(std::int16_t shade_left, std::int16_t step, int count) {
  // Rotating left by 9 puts the whole colour in the low byte and the seven fraction bits at the
  // top. A fraction that overflows therefore leaves as the carry and reaches the colour one pixel
  // later.
  const auto rotate = [](std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>((u << 9) | (u >> 7)));
  };
  std::uint32_t a = rotate(shade_left), carry = 1;
  std::vector<int> colours;
  for (int i = 0; i < count; ++i) {
    colours.push_back(static_cast<int>(a & 0xFF));
    // The sum is at most FFFF + FFFF + 1 = 1FFFF, so bit 16 is the whole carry, 0 or 1, for the
    // next pixel.
    const std::uint32_t sum = a + rotate(step) + carry;
    a = sum & 0xFFFF;
    carry = sum >> 16;
  }
  return colours;
}

// Checks the filler against the one-pixel-at-a-time chain. A step of -1 rotates to FFFF, and with
// the carry set each add gives the same value and the carry again, so the colour stands still; a
// step of 0 takes the first carry and then stays one higher.
TEST(GouraudSpan, LongSpansKeepTheCarryChainsColoursWhereverTheyStartAndEnd) {
  struct Case {
    std::int16_t shade_left, step;
  };
  // Rising and falling steps, the steps whose rotated value is all ones or zero, and shades at
  // the ends of the range; then a spread of others.
  std::vector<Case> cases = {{20 * 128, 300},  {200 * 128, -300}, {5000, -1}, {5000, 0},
                             {32767, 32767},   {-32768, -32768},  {0, 1},     {-2, -1},
                             {127 * 128, 127}, {64, -129}};
  Lcg random{99};
  for (int i = 0; i < 300; ++i) {
    cases.push_back({static_cast<std::int16_t>(random.between(-32768, 32767)),
                     static_cast<std::int16_t>(random.between(-32768, 32767))});
  }
  for (const Case& c : cases) {
    // Left ends of -40 and 250 cut the span on either side. From -40 with 16 pixels nothing is
    // visible, and the row must stay untouched.
    for (const int left : {0, 7, -40, 250}) {
      for (const int count : {16, 17, 63, 320}) {
        std::array<std::uint8_t, ScreenWidth> row;
        row.fill(Untouched);
        gouraud_span(row.data(), static_cast<std::int16_t>(left), count, c.shade_left, c.step);
        const std::vector<int> expected = chained_colours(c.shade_left, c.step, count);
        // The whole row is compared, so a write before or after the span fails as surely as a
        // wrong colour.
        for (int x = 0; x < ScreenWidth; ++x) {
          const int k = x - left;
          const int want = k >= 0 && k < count ? expected[static_cast<std::size_t>(k)] : Untouched;
          ASSERT_EQ(row[static_cast<std::size_t>(x)], want)
              << "shade " << c.shade_left << " step " << c.step << " left " << left << " count "
              << count << " column " << x;
        }
      }
    }
  }
}

// Holds the eight colours made in one step to the chain. Pixel k is byte k of the result counted
// from the low end, so the leftmost pixel is the lowest byte.
TEST(GouraudSpan, ShortSpansColoursMadeAtOnceAreTheCarryChains) {
  // Every shade with steps whose rotated values carry differently, and every step from shades
  // at the ends of the range and where the rotated value is all ones but one.
  const std::int16_t few[] = {0, 1, -1, -2, 127, -129, 300, -300, 32767, -32768, 20 * 128};
  const auto expect_chain = [](std::int16_t shade_left, std::int16_t step) {
    const std::vector<int> chain = chained_colours(shade_left, step, 8);
    const std::uint64_t colours = eight_span_colours(shade_left, step);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(static_cast<int>((colours >> (8 * k)) & 0xFF), chain[static_cast<std::size_t>(k)])
          << "shade " << shade_left << " step " << step << " pixel " << k;
    }
  };
  // The counter is an int because a 16-bit one could not get past 32767 to end the loop.
  for (int v = -32768; v <= 32767; ++v) {
    for (const std::int16_t other : few) {
      expect_chain(static_cast<std::int16_t>(v), other);
      expect_chain(other, static_cast<std::int16_t>(v));
    }
  }
}

TEST(TriangleWalk, DividingByTheReciprocalTruncatesAsTheDivideDoes) {
  // Every 16-bit numerator by every divisor the table holds, then the numerators just below and
  // at the multiples near 2^23, where the reciprocal's overshoot is largest.
  for (std::int32_t d = 1; d <= 1024; ++d) {
    for (std::int32_t n = -32768; n <= 32767; ++n) {
      // A plain comparison; FAIL is reached only on a mismatch, so the 67 million passing cases go
      // through no assertion.
      if (divide_truncating(n, d) != n / d) FAIL() << n << " / " << d;
    }
    // The largest multiple of d not above 2^23. For d = 3 it is 8388606, giving 2796202, while one
    // less must give 2796201; a reciprocal that is slightly too big would round that one up.
    const std::int32_t top = (1 << 23) / d * d;
    for (const std::int32_t n : {top, top - 1, top - d, top - d - 1, 1 << 23, d - 1, d}) {
      ASSERT_EQ(divide_truncating(n, d), n / d) << n << " / " << d;
      ASSERT_EQ(divide_truncating(-n, d), -n / d) << -n << " / " << d;
    }
  }
  // Past the table the divide itself is used.
  EXPECT_EQ(divide_truncating(-(1 << 23), 65535), -(1 << 23) / 65535);
  // 1025 is the first divisor beyond the table.
  EXPECT_EQ(divide_truncating(8388480, 1025), 8388480 / 1025);
}

// The jump over several rows must wrap at 16 bits as single steps do: 32767 plus 1 becomes -32768,
// and -32768 added 65535 times to itself ends at 0. Zero rows leave the value as it is.
TEST(TriangleWalk, PassingOverRowsEqualsSteppingThemOneByOne) {
  struct Case {
    std::int16_t value, slope;
    int rows;
  };
  for (const Case& c : {Case{6400, 42, 14}, Case{-32768, -32768, 65535}, Case{32767, 1, 1},
                        Case{100, 32767, 40000}, Case{-5, -3, 0}}) {
    std::int16_t stepped = c.value;
    for (int i = 0; i < c.rows; ++i) stepped = static_cast<std::int16_t>(stepped + c.slope);
    EXPECT_EQ(advance16(c.value, c.slope, c.rows), stepped)
        << c.value << " + " << c.rows << " x " << c.slope;
  }
}

// A corner in screen pixels, which may lie outside the frame, with its shade in whole colours
// rather than the 128ths that spans use.
struct Vertex {
  std::int16_t x, y, shade;
};

// Keeps the corners in the order given, which decides the winding the culled filler sees. The
// tests build or copy a setup for each fill, so that no fill depends on what an earlier one left
// in it.
TriangleSetup setup(Vertex a, Vertex b, Vertex c) {
  TriangleSetup t;
  t.x0 = a.x;
  t.y0 = a.y;
  t.shade0 = a.shade;
  t.x1 = b.x;
  t.y1 = b.y;
  t.shade1 = b.shade;
  t.x2 = c.x;
  t.y2 = c.y;
  t.shade2 = c.shade;
  return t;
}

// A frame that starts out untouched, with helpers that read back which pixels a fill reached. at()
// checks no bounds, and extent() gives the outer columns only, so a gap inside a row does not
// show.
struct Canvas {
  Canvas() { frame.fill(Untouched); }
  std::uint8_t at(int x, int y) const { return frame[static_cast<std::size_t>(y) * 320 + x]; }
  // First and last drawn column of a row, or {-1, -1}.
  std::pair<int, int> extent(int y) const {
    int first = -1, last = -1;
    for (int x = 0; x < 320; ++x) {
      if (at(x, y) == Untouched) continue;
      if (first < 0) first = x;
      last = x;
    }
    return {first, last};
  }
  std::vector<int> drawn_rows() const {
    std::vector<int> rows;
    for (int y = 0; y < 200; ++y) {
      if (extent(y).first >= 0) rows.push_back(y);
    }
    return rows;
  }
  Frame frame;
};

// Both ends are included; a last below first gives an empty list.
std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

TEST(GouraudTriangle, FlatTopSkipsTheUpperPartAndAnEvenShadeAddsOneAfterTheFirstPixel) {
  auto c = std::make_unique<Canvas>();
  TriangleSetup t = setup({10, 10, 10}, {14, 10, 10}, {12, 12, 10});
  gouraud_triangle(t, c->frame);
  EXPECT_EQ(c->drawn_rows(), (std::vector<int>{10, 11}));
  EXPECT_EQ(c->extent(10), std::make_pair(10, 14));
  // The sides close in by one column a row, 10 to 11 and 14 to 13. Both end columns are drawn, and
  // row 12 with the bottom corner is not.
  EXPECT_EQ(c->extent(11), std::make_pair(11, 13));
  EXPECT_EQ(c->at(10, 10), 10);
  for (int x = 11; x <= 14; ++x) EXPECT_EQ(c->at(x, 10), 11);
  EXPECT_EQ(c->at(11, 11), 10);
  EXPECT_EQ(c->at(13, 11), 11);
}

TEST(GouraudTriangle, FlatBottomEndsAfterTheUpperPartAndStartsOnOnePixel) {
  auto c = std::make_unique<Canvas>();
  TriangleSetup t = setup({12, 10, 30}, {10, 12, 5}, {14, 12, 5});
  gouraud_triangle(t, c->frame);
  EXPECT_EQ(c->drawn_rows(), (std::vector<int>{10, 11}));
  // The single top vertex: one pixel at its column in its shade.
  EXPECT_EQ(c->extent(10), std::make_pair(12, 12));
  EXPECT_EQ(c->at(12, 10), 30);
  // Both sides leave column 12 by one column a row. Row 12, where the flat bottom lies, is left
  // out.
  EXPECT_EQ(c->extent(11), std::make_pair(11, 13));
}

TEST(GouraudTriangle, TheShortSideIsNotResetAtTheMiddleVertex) {
  auto c = std::make_unique<Canvas>();
  // Edge 0-1 steps 640 / 3 = 213 (truncated) a row, so at row 53 it stands at 7039, column 109,
  // not at the middle vertex's 110.
  TriangleSetup t = setup({100, 50, 1}, {110, 53, 1}, {100, 56, 1});
  gouraud_triangle(t, c->frame);
  // After row 53 the side turns back by 213 a row from 7039: 6826 is column 106 and 6613 is column
  // 103, at 64 units a column. Putting it back on the middle vertex would make row 53 end at 110.
  const int right_ends[] = {100, 103, 106, 109, 106, 103};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c->extent(50 + i), std::make_pair(100, right_ends[i]));
  EXPECT_EQ(c->extent(56).first, -1);  // the bottom vertex's row is never drawn
}

TEST(GouraudTriangle, DegenerateRowsDrawNothingOrOneRow) {
  auto c = std::make_unique<Canvas>();
  // Three corners on one row have no height, so nothing is drawn. One row of height draws the top
  // row alone.
  TriangleSetup flat = setup({10, 20, 5}, {50, 20, 5}, {30, 20, 5});
  gouraud_triangle(flat, c->frame);
  EXPECT_TRUE(c->drawn_rows().empty());
  TriangleSetup thin = setup({10, 20, 5}, {50, 20, 5}, {30, 21, 5});
  gouraud_triangle(thin, c->frame);
  EXPECT_EQ(c->drawn_rows(), std::vector<int>{20});
}

TEST(GouraudTriangleCulled, DrawsOnlyFacesThatRunClockwiseOnTheScreen) {
  const std::array<Vertex, 3> clockwise = {{{100, 10, 5}, {120, 30, 5}, {80, 30, 5}}};
  const std::array<Vertex, 3> counter = {{{100, 10, 5}, {80, 30, 5}, {120, 30, 5}}};
  // The cross product of the two sides from the first corner is 10 * 20 - 10 * 20 = 0, against 800
  // for the clockwise face and -800 for the other. Zero counts as hidden for the culled filler,
  // while the plain one still draws the line.
  const std::array<Vertex, 3> collinear = {{{10, 10, 5}, {20, 20, 5}, {30, 30, 5}}};
  struct Case {
    const char* name;
    std::array<Vertex, 3> v;
    bool culled_draws;
  };
  for (const Case& k :
       {Case{"clockwise", clockwise, true}, Case{"counter-clockwise", counter, false},
        Case{"collinear", collinear, false}}) {
    SCOPED_TRACE(k.name);
    auto culled = std::make_unique<Canvas>();
    auto unculled = std::make_unique<Canvas>();
    TriangleSetup t = setup(k.v[0], k.v[1], k.v[2]);
    std::int16_t row = 0;
    gouraud_triangle_culled(t, row, culled->frame);
    t = setup(k.v[0], k.v[1], k.v[2]);
    gouraud_triangle(t, unculled->frame);
    EXPECT_EQ(!culled->drawn_rows().empty(), k.culled_draws);
    EXPECT_FALSE(unculled->drawn_rows().empty());
    if (k.culled_draws) {
      // The face covers rows 10 to 29, well inside the rows the culled filler draws, so the two
      // frames must agree pixel for pixel.
      EXPECT_EQ(culled->frame, unculled->frame);
    }
  }
}

// The culled filler leaves out the first and last rows of the frame, 0 and 199, which the plain
// one draws. Rows it passes over must still move the sides, or the spans further down would be out
// of place.
TEST(GouraudTriangleCulled, DrawsRowsOneTo198WithSpansAsIfAllRowsWereWalked) {
  struct Case {
    std::int16_t top, bottom;
    std::vector<int> culled_rows, unculled_rows;
  };
  const Case cases[] = {{-5, 10, range(1, 9), range(0, 9)},
                        {190, 205, range(190, 198), range(190, 199)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << k.top << ".." << k.bottom);
    const Vertex a{100, k.top, 5}, b{110, k.bottom, 5}, c{90, k.bottom, 5};
    auto culled = std::make_unique<Canvas>();
    auto unculled = std::make_unique<Canvas>();
    TriangleSetup t = setup(a, b, c);
    std::int16_t row = 0;
    gouraud_triangle_culled(t, row, culled->frame);
    // The row handed back is the bottom vertex's, even at 205, where drawing ended at row 198.
    EXPECT_EQ(row, k.bottom);
    t = setup(a, b, c);
    gouraud_triangle(t, unculled->frame);
    EXPECT_EQ(culled->drawn_rows(), k.culled_rows);
    EXPECT_EQ(unculled->drawn_rows(), k.unculled_rows);
    for (const int y : k.culled_rows)
      EXPECT_EQ(culled->extent(y), unculled->extent(y)) << "row " << y;
  }
  // Row 9 of the first: 14 steps of +-42 from column 100.
  auto c = std::make_unique<Canvas>();
  TriangleSetup t = setup({100, -5, 5}, {110, 10, 5}, {90, 10, 5});
  std::int16_t row = 0;
  gouraud_triangle_culled(t, row, c->frame);
  // The sides stand at 6400 + 588 = 6988 and 6400 - 588 = 5812. At 64 units a column these are
  // 109.2 and 90.8, both cut down, so the span reaches ten columns left but nine right.
  EXPECT_EQ(c->extent(9), std::make_pair(90, 109));
}

TEST(GouraudTriangleCulled, NothingWhenWhollyAboveOrBelowTheFrame) {
  auto c = std::make_unique<Canvas>();
  std::int16_t row = 0;
  // The bottom corners lie on row 0, and a bottom row is not drawn, so this face has no row inside
  // the frame.
  TriangleSetup above = setup({100, -30, 5}, {110, 0, 5}, {90, 0, 5});
  gouraud_triangle_culled(above, row, c->frame);
  TriangleSetup below = setup({100, 200, 5}, {110, 230, 5}, {90, 230, 5});
  gouraud_triangle_culled(below, row, c->frame);
  // Unlike a face that is drawn, one that starts below the frame leaves the row at its top, 200,
  // not at its bottom, 230.
  EXPECT_EQ(row, 200);
  EXPECT_TRUE(c->drawn_rows().empty());
}

// Painting from far to near and filling free pixels from near to far must give the same picture.
// In the second way the first face to reach a pixel keeps it, as the coverage marks it taken.
TEST(GouraudTriangleUnder, NearestFirstIntoFreePixelsGivesThePaintersFrame) {
  struct Case {
    const char* name;
    int x_first, x_last, y_first, y_last, size;
  };
  // Small faces inside the frame as the meshes have them; faces that run past every edge of the
  // frame; and wide ones, whose spans take the long path.
  const Case cases[] = {{"mesh-sized", 80, 240, 10, 190, 12},
                        {"cut by the frame", -40, 360, -30, 230, 60},
                        {"wide", 0, 319, 0, 199, 320}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Lcg random{12345};
    std::vector<TriangleSetup> faces;  // nearest first
    for (int i = 0; i < 3000; ++i) {
      const std::int16_t x = random.between(k.x_first, k.x_last);
      const std::int16_t y = random.between(k.y_first, k.y_last);
      // Moves a coordinate by up to the case's size either way, so the faces come in both windings
      // and some are very thin.
      const auto near = [&](std::int16_t v) {
        return static_cast<std::int16_t>(v + random.between(-k.size, k.size));
      };
      faces.push_back(setup({x, y, random.between(1, 250)},
                            {near(x), near(y), random.between(1, 250)},
                            {near(x), near(y), random.between(1, 250)}));
    }
    auto painted = std::make_unique<Canvas>();
    auto filled = std::make_unique<Canvas>();
    auto coverage = std::make_unique<FrameCoverage>();
    // The list runs nearest first, so the painter goes through it backwards and the nearest face
    // lands on top.
    for (auto f = faces.rbegin(); f != faces.rend(); ++f) {
      TriangleSetup t = *f;
      gouraud_triangle(t, painted->frame);
    }
    for (const TriangleSetup& f : faces) {
      TriangleSetup t = f;
      gouraud_triangle_under(t, filled->frame, *coverage);
    }
    EXPECT_EQ(filled->frame, painted->frame);
    for (std::size_t i = 0; i < FrameBytes; ++i) {
      // Painting over Untouched can leave that colour, so only the other way round is certain.
      if (painted->frame[i] != Untouched) {
        ASSERT_EQ(coverage->taken[i], 0xFF) << "pixel " << i;
      }
    }
  }
}

// A frame between two guard bands that no write may reach.
struct GuardedFrame {
  std::array<std::uint8_t, 4096> before;
  Frame frame;
  std::array<std::uint8_t, 4096> after;
};

TEST(GouraudTriangle, NoWriteLeavesTheFrameWhateverTheVertices) {
  // Makes sure that the bands touch the frame with no padding between, where a stray write would
  // go unseen.
  static_assert(offsetof(GuardedFrame, frame) == 4096 &&
                offsetof(GuardedFrame, after) == 4096 + 64000);
  auto g = std::make_unique<GuardedFrame>();
  g->before.fill(Untouched);
  g->after.fill(Untouched);
  g->frame.fill(0);
  // Corner differences here reach 64000, more than a signed 16-bit value holds. The last face lies
  // wholly to the right of the frame, so its spans must be cut to nothing.
  const Vertex wild[][3] = {
      {{-300, -50, 1}, {500, 100, 200}, {100, 400, 30}},
      {{-32000, -32000, 251}, {32000, 0, 1}, {0, 32000, 100}},
      {{319, 199, 3}, {-1, 250, 9}, {400, -20, 6}},
      {{500, 10, 1}, {510, 12, 1}, {505, 300, 1}},
  };
  auto coverage = std::make_unique<FrameCoverage>();
  for (const auto& v : wild) {
    TriangleSetup under = setup(v[0], v[1], v[2]);
    gouraud_triangle_under(under, g->frame, *coverage);
    // Frees all the pixels again, so that the next face is not held back by those already taken.
    coverage->taken.fill(0);
    for (const bool culled : {false, true}) {
      TriangleSetup t = setup(v[0], v[1], v[2]);
      std::int16_t row = 0;
      if (culled) {
        gouraud_triangle_culled(t, row, g->frame);
        // One winding is culled, so the face is tried both ways round to make sure the filler gets
        // to draw it.
        t = setup(v[0], v[2], v[1]);  // and the other winding
        gouraud_triangle_culled(t, row, g->frame);
      } else {
        gouraud_triangle(t, g->frame);
      }
    }
  }
  for (const std::uint8_t b : g->before) ASSERT_EQ(b, Untouched);
  for (const std::uint8_t b : g->after) ASSERT_EQ(b, Untouched);
  // Something must have been drawn, or the untouched bands would prove nothing.
  EXPECT_NE(std::count(g->frame.begin(), g->frame.end(), 0), 64000);
}

}  // namespace
}  // namespace mode13
