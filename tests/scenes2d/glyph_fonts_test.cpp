/*
 * Draws strings of big and small glyphs into a back buffer and checks which pixels changed. A
 * string is a list of glyph indices closed by an end mark, and the fixture fonts hold glyphs whose
 * bytes tell which column or row they came from, so a wrong shift or clip shows up in the values.
 * Each case starts with new frame buffers and relies on untouched pixels being 0, except where the
 * test fills the frame itself. The results are then read back by single pixels, by the ink of one
 * row, or by counting a colour over the whole frame.
 */
#include "scenes2d/glyph_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "scene_fixtures.h"

namespace mode13 {
namespace {

using test::pixel;

// The list is taken by value, so adding the end mark leaves the caller's glyphs as they were.
std::vector<std::uint8_t> string_of(std::vector<std::uint8_t> glyphs) {
  glyphs.push_back(GlyphStringEnd);
  return glyphs;
}

// The columns of one row that hold anything, with their values.
std::vector<std::pair<int, std::uint8_t>> row_ink(const Frame& f, int y) {
  std::vector<std::pair<int, std::uint8_t>> ink;
  for (int x = 0; x < ScreenWidth; ++x) {
    // Zero stands for an untouched pixel, so glyphs tested through this helper need non-zero bytes
    // in every column that matters.
    if (pixel(f, x, y) != 0) ink.emplace_back(x, pixel(f, x, y));
  }
  return ink;
}

struct BigClipCase {
  const char* name;
  int position;      // 1-based position of the visible glyph in its string
  std::int16_t pen;  // that glyph's pen
  int first_column;  // where its drawing starts, or -1 if nothing is drawn
  int columns;
};

// Each case places one visible glyph at a given position in the string, because clipping depends
// on the pen while the drawn column also depends on the position.
class BigStringClip : public testing::TestWithParam<BigClipCase> {};

TEST_P(BigStringClip, DrawsTheColumnsThePenAndPositionGive) {
  const BigClipCase& c = GetParam();
  // Transparent glyphs before the one that shows; pens of positions 1..9 lie at
  // x + 0, 36, 72, 108, 144, 180, 216, 249, 279.
  static constexpr std::int16_t pen_offset[] = {0, 36, 72, 108, 144, 180, 216, 249, 279};
  // Position 1 needs no blanks and position 9 needs eight; they move the pen without leaving ink
  // that would confuse the row checks.
  std::vector<std::uint8_t> glyphs(static_cast<std::size_t>(c.position - 1), test::BigBlank);
  glyphs.push_back(test::BigColumns);
  const auto s = string_of(glyphs);
  auto buffers = std::make_unique<FrameBuffers>();
  // Working back from the wanted pen gives the string's start: pen 300 at position 7 needs x = 300
  // - 216 = 84.
  const auto x = static_cast<std::int16_t>(c.pen - pen_offset[c.position - 1]);
  draw_big_string(*buffers, test::big_font_fixture(), x, 50, s);

  std::vector<std::pair<int, std::uint8_t>> expected;
  for (int i = 0; i < c.columns; ++i) {
    // Column i of the test glyph holds i + 1, so a glyph cut at the right must still begin with 1
    // and simply end sooner.
    expected.emplace_back(c.first_column + i, static_cast<std::uint8_t>(i + 1));
  }
  // Rows 50 and 69 are the first and last of the glyph's 20 rows, and the rows just outside them
  // must stay empty.
  EXPECT_EQ(row_ink(buffers->back_buffer, 50), expected);
  EXPECT_EQ(row_ink(buffers->back_buffer, 69), expected);
  EXPECT_TRUE(row_ink(buffers->back_buffer, 49).empty());
  EXPECT_TRUE(row_ink(buffers->back_buffer, 70).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BigStringClip,
                         testing::Values(BigClipCase{"pen0_position1", 1, 0, 0, 36},
                                         BigClipCase{"pen284_position1_unclipped", 1, 284, 284, 36},
                                         BigClipCase{"pen285_position1", 1, 285, 285, 35},
                                         BigClipCase{"pen300_position1", 1, 300, 300, 20},
                                         BigClipCase{"pen300_position7", 7, 300, 297, 20},
                                         BigClipCase{"pen300_position8", 8, 300, 294, 20},
                                         BigClipCase{"pen319_position9", 9, 319, 313, 1},
                                         BigClipCase{"pen320_skipped", 1, 320, -1, 0},
                                         BigClipCase{"pen400_skipped", 4, 400, -1, 0}),
                         [](const testing::TestParamInfo<BigClipCase>& p) { return p.param.name; });

TEST(BigString, NineGlyphsSitCloserFromTheSeventhOn) {
  const auto s = string_of(std::vector<std::uint8_t>(9, test::BigColumns));
  auto buffers = std::make_unique<FrameBuffers>();
  draw_big_string(*buffers, test::big_font_fixture(), 0, 0, s);
  // Each later glyph covers the overlap with the one before, so a glyph's first column shows 1.
  std::vector<int> starts;
  int last = -1;
  for (const auto& [x, v] : row_ink(buffers->back_buffer, 0)) {
    // Only a glyph's first column holds 1, so each 1 marks one start. The sixth glyph covers
    // 180..215 and the seventh starts at 213, overwriting its last three columns.
    if (v == 1) starts.push_back(x);
    last = x;
  }
  EXPECT_EQ(starts, (std::vector<int>{0, 36, 72, 108, 144, 180, 213, 243, 273}));
  EXPECT_EQ(last, 308);  // the wide title line spans columns 0..308
}

TEST(BigString, RowsOutsideTheFrameAreSkipped) {
  struct Case {
    std::int16_t y;
    int first_glyph_row;  // the glyph row that lands on screen row max(y, 0); -1 for none
  };
  // The cases sit on both sides of each limit: at y = -20 the glyph ends just above the frame, at
  // -19 its last row shows on screen row 0, at 199 only its first row shows, and at 200 none does.
  for (const Case c : {Case{-27, -1}, Case{-20, -1}, Case{-19, 19}, Case{-5, 5}, Case{0, 0},
                       Case{190, 0}, Case{199, 0}, Case{200, -1}}) {
    SCOPED_TRACE(c.y);
    auto buffers = std::make_unique<FrameBuffers>();
    draw_big_string(*buffers, test::big_font_fixture(), 10, c.y, string_of({test::BigRows}));
    for (int row = 0; row < ScreenHeight; ++row) {
      const int glyph_row = row - c.y;
      const bool inside = c.first_glyph_row >= 0 && glyph_row >= 0 && glyph_row < BigGlyphHeight;
      // Glyph row r holds r + 1, so a glyph that is cut at the top must start with a later value,
      // such as 6 for y = -5, and not begin again at 1.
      EXPECT_EQ(pixel(buffers->back_buffer, 10, row), inside ? glyph_row + 1 : 0) << row;
    }
  }
}

TEST(BigString, EmptyStringsDrawNothing) {
  for (const auto& s :
       {std::vector<std::uint8_t>{GlyphStringEnd},
        std::vector<std::uint8_t>{GlyphStringEnd, test::BigSolid}, std::vector<std::uint8_t>{}}) {
    auto buffers = std::make_unique<FrameBuffers>();
    draw_big_string(*buffers, test::big_font_fixture(), 0, 0, s);
    EXPECT_TRUE(std::all_of(buffers->back_buffer.begin(), buffers->back_buffer.end(),
                            [](std::uint8_t v) { return v == 0; }));
  }
}

TEST(BigString, TransparentBytesLeaveTheFrameAndInkIsWrittenUnchanged) {
  auto buffers = std::make_unique<FrameBuffers>();
  // A background of 7 tells a skipped transparent byte from one written as 0.
  buffers->back_buffer.fill(7);
  draw_big_string(*buffers, test::big_font_fixture(), 100, 30, string_of({test::BigChecker}));
  // The window reaches two pixels beyond the glyph on every side, so ink that spills over the edge
  // is caught too.
  for (int y = 28; y < 52; ++y) {
    for (int x = 98; x < 138; ++x) {
      const bool in_glyph = x >= 100 && x < 136 && y >= 30 && y < 50;
      const bool ink = in_glyph && (x - 100 + y - 30) % 2 == 0;
      EXPECT_EQ(pixel(buffers->back_buffer, x, y), ink ? 245 : 7) << x << "," << y;
    }
  }
}

TEST(BigString, AnIndexPastTheFontDrawsNothingButAdvances) {
  auto buffers = std::make_unique<FrameBuffers>();
  draw_big_string(*buffers, test::big_font_fixture(), 0, 0, string_of({48, 254, test::BigColumns}));
  const auto ink = row_ink(buffers->back_buffer, 0);
  ASSERT_EQ(ink.size(), 36u);
  // Neither 48 nor 254 names a glyph in this font, yet each moves the pen by 36, so the visible
  // glyph starts at column 72.
  EXPECT_EQ(ink.front(), (std::pair<int, std::uint8_t>{72, 1}));
}

// Each glyph is 13 by 14 pixels, drawn first in 254 one pixel up and left, then in 255 at its own
// place. The string is finished glyph by glyph, so the second shadow falls on a face already
// drawn; drawing all the shadows first would break these expectations.
TEST(SmallString, ShadowThenFaceAndTheNextShadowOverTheLastFaceColumn) {
  auto buffers = std::make_unique<FrameBuffers>();
  draw_small_string(*buffers, test::small_font_fixture(), 100, 50,
                    string_of({test::SmallSolid, test::SmallSolid}));
  const Frame& f = buffers->back_buffer;
  EXPECT_EQ(pixel(f, 99, 49), 254);  // the first shadow's corner
  EXPECT_EQ(pixel(f, 99, 62), 254);  // its left edge
  EXPECT_EQ(pixel(f, 99, 63), 0);
  EXPECT_EQ(pixel(f, 100, 50), 255);  // the face covers its own shadow
  EXPECT_EQ(pixel(f, 111, 62), 255);
  for (int y = 49; y <= 62; ++y) EXPECT_EQ(pixel(f, 112, y), 254) << y;  // the second shadow
  EXPECT_EQ(pixel(f, 112, 63), 255);  // below it, the first face's last column
  EXPECT_EQ(pixel(f, 113, 50), 255);
  EXPECT_EQ(pixel(f, 125, 63), 255);
  EXPECT_EQ(pixel(f, 125, 49), 0);
  EXPECT_EQ(pixel(f, 126, 50), 0);
  EXPECT_EQ(std::count(f.begin(), f.end(), 254), 52);
  // A full face has 13 x 14 = 182 pixels. The second shadow covers 13 of the first face's, in
  // column 112 from row 50 to 62, which leaves 169.
  EXPECT_EQ(std::count(f.begin(), f.end(), 255), 169 + 182);
  EXPECT_EQ(std::count(f.begin(), f.end(), 0), FrameBytes - 52 - 169 - 182);
}

TEST(SmallString, BlanksAdvanceThirteenColumnsEachAndDrawNothing) {
  auto buffers = std::make_unique<FrameBuffers>();
  draw_small_string(
      *buffers, test::small_font_fixture(), 40, 60,
      string_of({test::SmallDot, SmallFontBlank, SmallFontBlank, SmallFontBlank, test::SmallDot}));
  const Frame& f = buffers->back_buffer;
  EXPECT_EQ(pixel(f, 40, 60), 255);
  EXPECT_EQ(pixel(f, 39, 59), 254);
  // The second dot is four advances after the first: 40 + 4 x 13 = 92.
  EXPECT_EQ(pixel(f, 92, 60), 255);
  EXPECT_EQ(pixel(f, 91, 59), 254);
  // Four pixels differ from 0, one face and one shadow for each dot, so the blanks leave no shadow
  // either.
  EXPECT_EQ(std::count(f.begin(), f.end(), 0), FrameBytes - 4);

  auto blanks = std::make_unique<FrameBuffers>();
  draw_small_string(*blanks, test::small_font_fixture(), 40, 60,
                    string_of({SmallFontBlank, SmallFontBlank}));
  EXPECT_EQ(std::count(blanks->back_buffer.begin(), blanks->back_buffer.end(), 0), FrameBytes);
}

TEST(SmallGlyph, InkOutsideTheFrameIsDroppedNotWrapped) {
  auto buffers = std::make_unique<FrameBuffers>();
  draw_small_glyph(*buffers, test::small_font_fixture(), test::SmallSolid, 315, 190, 200);
  const Frame& f = buffers->back_buffer;
  EXPECT_EQ(std::count(f.begin(), f.end(), 200), 5 * 10);  // columns 315..319, rows 190..199
  EXPECT_EQ(pixel(f, 319, 199), 200);
  // In a linear frame the pixel after column 319 of row 190 is column 0 of row 191, so this is
  // where ink would appear if the right edge were not checked.
  EXPECT_EQ(pixel(f, 0, 191), 0);
  draw_small_glyph(*buffers, test::small_font_fixture(), 44, 0, 0, 200);  // not a glyph
  EXPECT_EQ(pixel(f, 0, 0), 0);
}

}  // namespace
}  // namespace mode13
