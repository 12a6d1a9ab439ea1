// Turns the font designs into glyph bytes.
#include "fonts.h"

namespace assetgen {

// Light sea-green down to black; the title writes black over the last entry itself.
const std::array<std::uint8_t, 48> BigFontPalette = {
    0, 45, 39, 0, 41, 36, 0, 38, 33, 0, 35, 30, 0, 32, 27, 0, 28, 25, 0, 25, 22, 0,  22, 19,
    0, 18, 16, 0, 15, 13, 0, 12, 10, 0, 9,  7,  0, 5,  5,  0, 2,  2,  0, 0,  0,  63, 63, 63,
};

namespace {

constexpr int BigLeft = 2;  // ink starts two columns into the 36-column cell

// Doubles a cell bitmap and rounds its stair steps (the classic Scale2x rule): a corner of the
// doubled cell takes its neighbours' value where two neighbours agree and the others do not.
std::vector<std::uint8_t> double_smoothly(const std::vector<std::uint8_t>& cells, int w, int h) {
  auto at = [&](int x, int y) -> std::uint8_t {
    return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : cells[y * w + x];
  };
  std::vector<std::uint8_t> out(static_cast<std::size_t>(4 * w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y),
                         d = at(x, y + 1);
      const int ox = 2 * x, oy = 2 * y, ow = 2 * w;
      out[oy * ow + ox] = (c == a && c != d && a != b) ? a : p;
      out[oy * ow + ox + 1] = (a == b && a != c && b != d) ? b : p;
      out[(oy + 1) * ow + ox] = (d == c && d != b && c != a) ? c : p;
      out[(oy + 1) * ow + ox + 1] = (b == d && b != a && d != c) ? d : p;
    }
  }
  return out;
}

}  // namespace

Bytes render_big_font(const FontDesign& design) {
  const int w = 2 * design.width, h = 2 * design.height;
  Bytes out(static_cast<std::size_t>(BigGlyphs * BigWidth * BigHeight), 0);
  for (int g = 0; g < BigGlyphs; ++g) {
    const auto ink = double_smoothly(design.cells[g], design.width, design.height);
    auto inked = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < w && y < h && ink[y * w + x] != 0;
    };
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!inked(x, y)) continue;
        // A bevel lit from above: the face darkens gently downward and stays well above the
        // sea-green background; upper edges catch the light, lower and right edges fall dark.
        int shade = y / 4;
        if (!inked(x, y - 1)) shade = 0;
        else if (!inked(x - 1, y)) shade -= 1;
        if (!inked(x, y + 1)) shade += 5;
        else if (!inked(x + 1, y)) shade += 2;
        shade = shade < 0 ? 0 : (shade > 9 ? 9 : shade);
        out[g * BigWidth * BigHeight + y * BigWidth + BigLeft + x] =
            static_cast<std::uint8_t>(240 + shade);
      }
    }
  }
  return out;
}

Bytes render_small_font(const FontDesign& design) {
  Bytes out(static_cast<std::size_t>(SmallGlyphs * SmallWidth * SmallHeight), 0);
  for (int g = 0; g < SmallGlyphs; ++g)
    for (int i = 0; i < SmallWidth * SmallHeight; ++i)
      out[g * SmallWidth * SmallHeight + i] = design.cells[g][i] ? 255 : 0;
  return out;
}

}  // namespace assetgen
