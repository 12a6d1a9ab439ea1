// The picture, the two fonts and the texts as the program embeds them, and the generator's
// reports on bad sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/assets.h"

namespace fs = std::filesystem;
using mode13::ConstBytes;
using mode13::embedded_assets;
using mode13::glyph_string_at;

namespace {

TEST(PictureAndFonts, BlocksHaveTheirSizes) {
  const auto& a = embedded_assets();
  // 320 x 200 pixels of one byte, then 256 palette entries of three bytes. A big glyph is 36 x 20
  // = 720 bytes, a small one 13 x 14 = 182.
  EXPECT_EQ(a.picture_image.size(), 64000u + 768u);
  EXPECT_EQ(a.big_font.size(), 48u * 720u);
  EXPECT_EQ(a.big_font_palette.size(), 48u);
  EXPECT_EQ(a.small_font.size(), 44u * 182u);
}

TEST(PictureAndFonts, BigFontPaletteIsTheTitleRamp) {
  // Sixteen entries of red, green and blue: fourteen falling blue-green steps, then black, then
  // white.
  const std::array<std::uint8_t, 48> expected = {
      0, 45, 39, 0, 41, 36, 0, 38, 33, 0, 35, 30, 0, 32, 27, 0, 28, 25, 0, 25, 22, 0,  22, 19,
      0, 18, 16, 0, 15, 13, 0, 12, 10, 0, 9,  7,  0, 5,  5,  0, 2,  2,  0, 0,  0,  63, 63, 63};
  const ConstBytes p = embedded_assets().big_font_palette;
  // The comparison below takes its length from p alone, so a longer p would read past the end of
  // expected.
  ASSERT_EQ(p.size(), expected.size());
  EXPECT_TRUE(std::equal(p.begin(), p.end(), expected.begin()));
}

TEST(PictureAndFonts, GlyphBytesUseOnlyTheirEntries) {
  const auto& a = embedded_assets();
  std::set<int> big_entries;
  for (std::uint8_t v : a.big_font) {
    ASSERT_TRUE(v == 0 || (v >= 240 && v <= 249)) << int(v);
    // Zero is background and stays out of the set, so ten members mean that each of 240 to 249
    // occurs.
    if (v) big_entries.insert(v);
  }
  EXPECT_EQ(big_entries.size(), 10u) << "the title font should shade with all of 240..249";
  for (std::uint8_t v : a.small_font) ASSERT_TRUE(v == 0 || v == 255) << int(v);
  // Every small glyph has ink; only the blank index draws nothing.
  for (int g = 0; g < 44; ++g) {
    const auto glyph = a.small_font.subspan(g * 182, 182);
    EXPECT_TRUE(std::any_of(glyph.begin(), glyph.end(), [](std::uint8_t v) { return v != 0; }))
        << g;
  }
}

// Where a string is drawn: its number of glyphs, then the top left pixel of the first one.
struct Placement {
  int glyphs, column, row;
};

// Title lines as held on screen: line 1 at (20, 10), line 2 at (80, 110), or (0, 110) for the
// wide last pair.
// clang-format off
constexpr std::array<Placement, 8> TitlePlaces = {{{5, 20, 10}, {5, 80, 110}, {6, 20, 10}, {4, 80, 110},
                                                   {6, 20, 10}, {6, 80, 110}, {6, 20, 10}, {9, 0, 110}}};
// Cells may reach past the right edge as long as their ink does not: 24 glyphs from column 14 end
// at 14 + 24 * 13 = 326, so ink in the last cell must keep to its left part.
constexpr std::array<Placement, 8> PagePlaces = {{{16, 48, 50}, {7, 110, 80}, {19, 30, 110}, {22, 18, 50},
                                                  {18, 48, 80}, {24, 14, 120}, {13, 68, 93}, {23, 20, 180}}};
// clang-format on

TEST(PictureAndFonts, TitleStringsHaveTheirLengthsAndFitWhenHeld) {
  const auto& a = embedded_assets();
  std::size_t total = 0;
  for (int i = 0; i < 8; ++i) {
    const ConstBytes s = glyph_string_at(a.title_strings, i);
    // Each string carries one byte after its glyphs. That byte counts towards the size but is not
    // looked up in the font.
    ASSERT_EQ(s.size(), TitlePlaces[i].glyphs + 1u) << "title string " << i;
    total += s.size();
    int x = TitlePlaces[i].column;
    for (int n = 1; n <= TitlePlaces[i].glyphs; ++n) {
      const int g = s[n - 1];
      ASSERT_LT(g, 46) << "title string " << i;
      // No ink may be clipped at the right edge: the pen-based clip and the tighter spacing
      // from the seventh glyph both apply.
      const int width = x > 284 ? 320 - x : 36;
      // x is the pen, column the place where the glyph lands. The seventh glyph is drawn 3 pixels
      // left of the pen, later ones 6.
      const int column = n <= 6 ? x : (n == 7 ? x - 3 : x - 6);
      for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 36; ++c)
          if (a.big_font[g * 720 + r * 36 + c]) {
            EXPECT_LT(c, width) << "title string " << i << " glyph " << n;
            EXPECT_LE(column + c, 319) << "title string " << i << " glyph " << n;
          }
      // For the nine glyphs starting at 0, the pen stands at 216 after six, then at 249 and 279.
      // Glyphs 7, 8 and 9 land at 213, 243 and 273, so the last cell ends at 308.
      x += n <= 6 ? 36 : (n == 7 ? 33 : 30);
    }
  }
  // The eight strings must fill the block exactly; bytes left over would mean a string too many or
  // a wrong split.
  EXPECT_EQ(total, a.title_strings.size());
}

TEST(PictureAndFonts, PageStringsHaveTheirLengthsAndKeepInkInTheFrame) {
  const auto& a = embedded_assets();
  std::size_t total = 0;
  for (int i = 0; i < 8; ++i) {
    const ConstBytes s = glyph_string_at(a.page_strings, i);
    ASSERT_EQ(s.size(), PagePlaces[i].glyphs + 1u) << "page string " << i;
    total += s.size();
    // The limits start beyond the opposite edges, so the first ink pixel sets all four.
    int min_x = 320, max_x = -1, min_y = 200, max_y = -1;
    for (int n = 0; n < PagePlaces[i].glyphs; ++n) {
      const int g = s[n];
      // Index 50 is a blank. It has no glyph in the font but still takes its 13 pixels, because x
      // is worked out from n.
      if (g == 50) continue;
      ASSERT_LT(g, 44) << "page string " << i;
      const int x = PagePlaces[i].column + 13 * n, y = PagePlaces[i].row;
      for (int r = 0; r < 14; ++r)
        for (int c = 0; c < 13; ++c)
          if (a.small_font[g * 182 + r * 13 + c]) {
            min_x = std::min(min_x, x + c - 1);  // the shadow, one up and left
            min_y = std::min(min_y, y + r - 1);
            max_x = std::max(max_x, x + c);
            max_y = std::max(max_y, y + r);
          }
    }
    EXPECT_GE(min_x, 0) << "page string " << i;
    EXPECT_LE(max_x, 319) << "page string " << i;
    EXPECT_GE(min_y, 0) << "page string " << i;
    EXPECT_LE(max_y, 199) << "page string " << i;
  }
  EXPECT_EQ(total, a.page_strings.size());
}

TEST(PictureAndFonts, PicturePaletteStartsWithItsDarkestColourAndIsWellUsed) {
  const ConstBytes p = embedded_assets().picture_image;
  const ConstBytes palette = p.subspan(64000, 768);
  auto luma = [&](int e) {
    // The weights add up to 1000 and the sum is left undivided, so entries are compared as whole
    // numbers without rounding.
    return 299 * palette[3 * e] + 587 * palette[3 * e + 1] + 114 * palette[3 * e + 2];
  };
  for (int e = 0; e < 256; ++e) {
    // Palette components are six-bit values, 0 to 63, as the VGA takes them.
    for (int k = 0; k < 3; ++k) ASSERT_LE(palette[3 * e + k], 63) << "entry " << e;
    EXPECT_LE(luma(0), luma(e)) << "entry " << e << " is darker than entry 0";
  }
  std::array<int, 256> count{};
  for (std::uint8_t v : p.first(64000)) ++count[v];
  EXPECT_GE(std::count_if(count.begin(), count.end(), [](int c) { return c > 0; }), 224);
  // A real picture, not one flat colour or a few: no entry covers more than a tenth of it.
  EXPECT_LT(*std::max_element(count.begin(), count.end()), 6400);
}

// Stored column by column, the picture's neighbours in both directions are alike: a picture
// written row by row (or noise) differs wildly from the pixel 200 bytes on.
TEST(PictureAndFonts, PictureIsSmoothInColumnOrder) {
  const ConstBytes p = embedded_assets().picture_image;
  const ConstBytes palette = p.subspan(64000, 768);
  // Takes a pixel's index, not a palette entry. Dividing by 1000 brings the result back to the 0
  // to 63 scale, on which the limits of 3.0 below are set.
  auto luma = [&](int i) {
    const int e = p[i];
    return (299 * palette[3 * e] + 587 * palette[3 * e + 1] + 114 * palette[3 * e + 2]) / 1000.0;
  };
  double down = 0, across = 0;
  for (int x = 0; x < 320; ++x)
    for (int y = 0; y < 199; ++y) down += std::abs(luma(200 * x + y) - luma(200 * x + y + 1));
  for (int x = 0; x < 319; ++x)
    for (int y = 0; y < 200; ++y) across += std::abs(luma(200 * x + y) - luma(200 * (x + 1) + y));
  EXPECT_LT(down / (320 * 199), 3.0);
  EXPECT_LT(across / (319 * 200), 3.0);
}

// The generator names the file and line of a bad source and fails.
struct BadSource {
  const char* file;
  const char* find;
  const char* replace;
  const char* expected;  // part of the message, after "FILE:LINE: "
};

std::string read_text(const fs::path& p) {
  // Binary mode keeps the bytes as they are, so the edited copy differs from the source only in
  // the replaced text.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PictureAndFonts, GeneratorReportsBadSourcesWithFileAndLine) {
  // Only the first match of a find text is replaced, and the expected line is counted from it, so
  // the text must first occur where the fault is meant to go. The newline in "glyph B\n" ties the
  // match to the end of the line.
  const BadSource cases[] = {
      {"texts.txt", "\"LIGHT\"", "\"LIGHTS\"", "has 6 characters, it must have exactly 5"},
      {"texts.txt", "\"SOUND\"", "\"SOUN~\"", "has no glyph for '~'"},
      {"texts.txt", "\"LIGHT\"", "\"LI(HT\"", "titles may use only glyphs 0..45"},
      {"texts.txt", "page 3 1", "page 4 1", "there is no page 4 line 1"},
      {"small_font.txt", "glyph B\n", "glyph A\n", "glyph 'A' is defined twice"},
      {"small_font.txt", ".##########..", ".#########x..", "cells are '#' or '.'"},
      {"big_font.txt", ".##########.\n", ".##########..\n", "at most 12 fit"},
      {"picture_scene.txt", "radius 1.3", "radius -1.3", "'radius' must lie in"},
      {"picture_scene.txt", "sphere glass", "sphere glas", "no material named 'glas'"},
  };
  const fs::path source = fs::path(MODE13_SOURCE_DIR) / "tools/assetgen/data";
  const fs::path work = fs::path(MODE13_BINARY_DIR) / "assetgen-bad-sources";
  for (const BadSource& c : cases) {
    // A fresh copy of the whole data directory for each case keeps an earlier fault from being
    // reported in place of the new one.
    fs::remove_all(work);
    fs::create_directories(work / "data");
    for (const auto& entry : fs::directory_iterator(source))
      fs::copy(entry.path(), work / "data" / entry.path().filename());
    std::string text = read_text(work / "data" / c.file);
    const auto at = text.find(c.find);
    ASSERT_NE(at, std::string::npos) << c.file << " no longer holds " << c.find;
    const int line = 1 + static_cast<int>(std::count(
                             text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    text.replace(at, std::string(c.find).size(), c.replace);
    // The temporary stream is destroyed at the end of this statement, which writes the file out
    // before the generator reads it.
    std::ofstream(work / "data" / c.file, std::ios::binary) << text;

    const std::string only = std::string(c.file) == "picture_scene.txt" ? "picture" : "fonts";
    // popen passes on standard output only, so 2>&1 is needed to catch the error messages as well.
    const std::string cmd = std::string(ASSETGEN_EXE) + " --only " + only + " --data " +
                            (work / "data").string() + " --out " + (work / "out").string() +
                            " 2>&1";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // The loop above reads until the generator closes its output; pclose then waits for it and
    // returns its exit status.
    const int status = pclose(pipe);
    EXPECT_NE(status, 0) << c.expected;
    const std::string where = (work / "data" / c.file).string() + ":" + std::to_string(line) + ": ";
    EXPECT_NE(output.find(where), std::string::npos) << "expected " << where << " in: " << output;
    EXPECT_NE(output.find(c.expected), std::string::npos)
        << "expected '" << c.expected << "' in: " << output;
  }
  fs::remove_all(work);
}

}  // namespace
