#pragma once
// The two bitmap fonts and their renderers. Texts are glyph strings: glyph indices in each font's
// own order, ended by 255. Both renderers draw into BackBuffer and skip transparent (0) bytes,
// which is what lets trails and shadows lie under later glyphs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "display/frame_buffers.h"

namespace mode13 {

constexpr std::uint8_t GlyphStringEnd = 255;

// BigFont: 48 glyphs of 20 rows of 36 bytes; a non-zero byte is the palette entry it gets.
constexpr int BigGlyphWidth = 36;
constexpr int BigGlyphHeight = 20;
constexpr std::size_t BigGlyphBytes = BigGlyphWidth * BigGlyphHeight;
constexpr std::size_t BigFontGlyphs = 48;
constexpr std::size_t BigFontBytes = BigFontGlyphs * BigGlyphBytes;
// BigFontPalette: 16 entries of red, green, blue for palette entries 240..255.
constexpr std::size_t BigFontPaletteBytes = 16 * 3;

// SmallFont: 44 glyphs of 14 rows of 13 bytes; a non-zero byte is ink, drawn in a given colour.
constexpr int SmallGlyphWidth = 13;
constexpr int SmallGlyphHeight = 14;
constexpr std::size_t SmallGlyphBytes = SmallGlyphWidth * SmallGlyphHeight;
constexpr std::size_t SmallFontGlyphs = 44;
constexpr std::size_t SmallFontBytes = SmallFontGlyphs * SmallGlyphBytes;
// In a small-font string this index only moves the pen.
constexpr std::uint8_t SmallFontBlank = 50;

using BigFontData = std::span<const std::uint8_t, BigFontBytes>;
using SmallFontData = std::span<const std::uint8_t, SmallFontBytes>;
using GlyphString = std::span<const std::uint8_t>;

// Draws a big-font string with its first glyph's top-left corner at (x, y). From the seventh glyph
// on the glyphs sit closer (33, then 30 columns apart); a glyph whose pen is at 320 or beyond is
// skipped but still counts; the right-edge clip is taken from the pen.
void draw_big_string(FrameBuffers& buffers, BigFontData font, std::int16_t x, std::int16_t y,
                     GlyphString string);
// Draws the first `width` columns (1..36) of glyph g with its top-left corner at (column, y); rows
// outside 0..199 are skipped.
void draw_big_glyph(FrameBuffers& buffers, BigFontData font, std::uint8_t g, std::int16_t column,
                    std::int16_t y, std::int16_t width);

// Draws a small-font string, each glyph as a shadow in entry 254 one pixel up and left, then its
// face in entry 255 at the pen; glyphs are 13 columns apart, and the blank only advances.
void draw_small_string(FrameBuffers& buffers, SmallFontData font, std::int16_t x, std::int16_t y,
                       GlyphString string);
// Draws the ink of glyph g in `colour` with its top-left corner at (column, row).
void draw_small_glyph(FrameBuffers& buffers, SmallFontData font, std::uint8_t g,
                      std::int16_t column, std::int16_t row, std::uint8_t colour);

}  // namespace mode13
