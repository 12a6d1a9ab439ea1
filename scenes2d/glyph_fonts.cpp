#include "scenes2d/glyph_fonts.h"

#include <algorithm>

#include "display/palette.h"

namespace mode13 {

namespace {

// The pen's advance and the drawing column's shift by position in the string (1-based, 8-bit):
// the first six glyphs are 36 apart, the seventh 33 after the sixth, the rest 30 apart.
std::int16_t big_advance(std::uint8_t n) { return n <= 6 ? 36 : n == 7 ? 33 : 30; }
std::int16_t big_shift(std::uint8_t n) { return n <= 6 ? 0 : n == 7 ? 3 : 6; }

}  // namespace

void draw_big_string(FrameBuffers& buffers, BigFontData font, std::int16_t x, std::int16_t y,
                     GlyphString string) {
  std::int16_t pen = x;
  std::uint8_t n = 0;
  for (const std::uint8_t b : string) {
    ++n;
    if (b == GlyphStringEnd) return;
    if (pen < ScreenWidth) {
      // The clip comes from the pen, before the shift, so a shifted glyph stops short of the edge.
      const std::int16_t width = pen > ScreenWidth - BigGlyphWidth
                                     ? static_cast<std::int16_t>(ScreenWidth - pen)
                                     : static_cast<std::int16_t>(BigGlyphWidth);
      draw_big_glyph(buffers, font, b, static_cast<std::int16_t>(pen - big_shift(n)), y, width);
    }
    pen = static_cast<std::int16_t>(pen + big_advance(n));
  }
}

void draw_big_glyph(FrameBuffers& buffers, BigFontData font, std::uint8_t g, std::int16_t column,
                    std::int16_t y, std::int16_t width) {
  // An index past the font has no glyph to draw.
  if (g >= BigFontGlyphs) return;
  // Columns outside the frame would land in a neighbouring row or outside the buffer; the show
  // itself never places a glyph there.
  const int first = std::max(0, -column);
  const int last = std::min<int>(std::clamp<int>(width, 0, BigGlyphWidth), ScreenWidth - column);
  const std::uint8_t* glyph = font.data() + g * BigGlyphBytes;
  for (int r = 0; r < BigGlyphHeight; ++r) {
    const int row = y + r;
    if (row < 0 || row >= ScreenHeight) continue;
    const std::uint8_t* source = glyph + r * BigGlyphWidth;
    const int base = ScreenWidth * row + column;
    std::uint8_t* target = &buffers.back_buffer[static_cast<std::size_t>(base)];
    // A select rather than a jump per pixel: the glyph's ink and holes alternate within a row, and
    // the compiler can then take a row many pixels at a time.
    for (int c = first; c < last; ++c) target[c] = source[c] != 0 ? source[c] : target[c];
  }
}

void draw_small_string(FrameBuffers& buffers, SmallFontData font, std::int16_t x, std::int16_t y,
                       GlyphString string) {
  std::int16_t pen = x;
  for (const std::uint8_t b : string) {
    if (b == GlyphStringEnd) return;
    if (b != SmallFontBlank) {
      // Shadow first, so the face covers it and only its upper and left edges stay grey.
      draw_small_glyph(buffers, font, b, static_cast<std::int16_t>(pen - 1),
                       static_cast<std::int16_t>(y - 1), TextShadowEntry);
      draw_small_glyph(buffers, font, b, pen, y, TextFaceEntry);
    }
    pen = static_cast<std::int16_t>(pen + SmallGlyphWidth);
  }
}

void draw_small_glyph(FrameBuffers& buffers, SmallFontData font, std::uint8_t g,
                      std::int16_t column, std::int16_t row, std::uint8_t colour) {
  if (g >= SmallFontGlyphs) return;
  // The show keeps every line's ink inside the frame; ink placed outside it is dropped rather than
  // wrapped into the next row or written past the buffer.
  const int first_c = std::max(0, -column);
  const int last_c = std::min(SmallGlyphWidth, ScreenWidth - column);
  const int first_r = std::max(0, -row);
  const int last_r = std::min(SmallGlyphHeight, ScreenHeight - row);
  const std::uint8_t* glyph = font.data() + g * SmallGlyphBytes;
  for (int r = first_r; r < last_r; ++r) {
    const std::uint8_t* source = glyph + r * SmallGlyphWidth;
    const int base = ScreenWidth * (row + r) + column;
    for (int c = first_c; c < last_c; ++c) {
      if (source[c] != 0) buffers.back_buffer[base + c] = colour;
    }
  }
}

}  // namespace mode13
