#pragma once
// The two fonts and the texts set in them. A font's glyph order is the order of its design
// file; the texts are compiled to glyph indices through that same order.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assetgen.h"

namespace assetgen {

constexpr int BigGlyphs = 48, BigWidth = 36, BigHeight = 20;
constexpr int BigDesignWidth = 12, BigDesignHeight = 10;  // each design cell is 2 x 2 pixels
constexpr int SmallGlyphs = 44, SmallWidth = 13, SmallHeight = 14;
constexpr std::uint8_t SmallBlank = 50;
constexpr int TitleGlyphLimit = 46;  // title strings use glyphs 0..45

// A font as designed: one bitmap of cells per glyph, and the character each glyph shows.
struct FontDesign {
  std::vector<char> characters;                  // ' ' for the glyph named `space`
  std::vector<std::vector<std::uint8_t>> cells;  // width x height, 1 = ink
  int width = 0, height = 0;
};

// Reads a design file; `count` glyphs of at most width x height cells.
FontDesign parse_font_design(const std::string& text, const std::string& file, int count, int width,
                             int height);

// The glyph bytes of each font, glyph after glyph.
Bytes render_big_font(const FontDesign& design);
Bytes render_small_font(const FontDesign& design);

// The title ramp for entries 240..255, 6-bit red, green, blue.
extern const std::array<std::uint8_t, 48> BigFontPalette;

// Where each text goes and how long it is, in the order the tables store them.
struct TextSlot {
  const char* kind;  // "title" or "page"
  int group, line;   // title pair or page number, line within it
  int glyphs;
  int column, row;  // face position as the scene places it (titles: the hold phase)
};
extern const std::array<TextSlot, 16> TextSlots;

struct CompiledTexts {
  std::vector<Bytes> title;  // 8 strings, each ended by 255
  std::vector<Bytes> page;   // 8 strings, each ended by 255
};

CompiledTexts compile_texts(const std::string& text, const std::string& file, const FontDesign& big,
                            const FontDesign& small, const Bytes& big_glyphs,
                            const Bytes& small_glyphs);

// Draw a string as the title and the text pages do, into a 320 x 200 frame when `frame` is
// given; the result is the number of ink pixels that fall off the screen or are clipped.
int set_big_string(std::vector<std::uint8_t>* frame, int x, int y, const Bytes& string,
                   const Bytes& glyphs);
int set_small_string(std::vector<std::uint8_t>* frame, int x, int y, const Bytes& string,
                     const Bytes& glyphs);

// The contact sheet: both fonts, every text placed as the scenes place it, and the picture.
void write_font_contact_sheet(const Context& ctx, const Bytes& big_font, const Bytes& small_font,
                              const CompiledTexts& texts);

}  // namespace assetgen
