#include "scenes2d/title_scene.h"

#include "display/palette.h"

namespace mode13 {

namespace {

struct LinePair {
  std::uint8_t line1;
  std::uint8_t line2;
  std::uint8_t wide_second_line;
};

constexpr std::array<LinePair, 4> TitlePairs{{{0, 1, 0}, {2, 3, 0}, {4, 5, 0}, {6, 7, 1}}};

constexpr std::uint8_t BigFontFirstEntry = 240;
constexpr std::int16_t Line1Column = 20;

// Ages BackBuffer and draws the frame's lines; the caller shows it or not.
struct PairFrame {
  FrameBuffers& buffers;
  BigFontData font;
  GlyphString line1;
  GlyphString line2;

  void draw(std::int16_t y1) {
    age_back_buffer(buffers);
    draw_big_string(buffers, font, Line1Column, y1, line1);
  }
  void draw(std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    draw(y1);
    draw_big_string(buffers, font, x2, y2, line2);
  }
};

void show(Vga& vga, const FrameBuffers& buffers) {
  wait_retrace(vga);
  present_back_buffer(buffers, vga);
}

}  // namespace

void age_back_buffer(FrameBuffers& buffers) {
  // Each byte on its own: a wrap from 255 to 0 never carries into the next pixel.
  for (std::uint8_t& v : buffers.back_buffer) v = static_cast<std::uint8_t>(v + (v != 0));
}

void show_line_pair(Vga& vga, FrameBuffers& buffers, BigFontData font, SineTableData sine_table,
                    GlyphString line1, GlyphString line2, std::uint8_t wide_second_line) {
  const std::int16_t l = wide_second_line ? 0 : 80;
  PairFrame frame{buffers, font, line1, line2};

  // Bounce: line 1 falls from above the screen, out at the bottom, and back up to row 11.
  for (std::uint8_t p = 192; p != 160; p = static_cast<std::uint8_t>(p + 2)) {
    frame.draw(static_cast<std::int16_t>(100 + sine_table[p]));
    show(vga, buffers);
  }
  // Slide-in from the right; the last pass draws line 2 at its place without showing it.
  for (std::int16_t x2 = 400;;) {
    frame.draw(10, x2, 110);
    x2 = static_cast<std::int16_t>(x2 - 8);
    if (x2 == l - 8) break;
    show(vga, buffers);
  }
  // Hold.
  for (int i = 0; i < 40; ++i) {
    frame.draw(10, l, 110);
    show(vga, buffers);
  }
  // Line 1 sinks towards line 2.
  for (std::int16_t y1 = 18; y1 <= 90; y1 = static_cast<std::int16_t>(y1 + 8)) {
    frame.draw(y1, l, 110);
    show(vga, buffers);
  }
  // Line 2 falls out, line 1 waiting two rows higher than it sank.
  for (std::int16_t y2 = 118; y2 <= 230; y2 = static_cast<std::int16_t>(y2 + 8)) {
    frame.draw(88, l, y2);
    show(vga, buffers);
  }
  // Line 1 falls out after it.
  for (std::int16_t y1 = 88; y1 <= 336; y1 = static_cast<std::int16_t>(y1 + 8)) {
    frame.draw(y1);
    show(vga, buffers);
  }
  // Both lines have been gone long enough for their trails to fade: the bare background.
  wait_frames(vga, 40);
}

void title_scene(Vga& vga, FrameBuffers& buffers, const TitleAssets& assets) {
  clear_back_buffer(buffers);
  write_palette_entries(vga, BigFontFirstEntry, 16, assets.big_font_palette.data());
  set_palette_entry(vga, 255, 0, 0, 0);
  static constexpr std::array<std::uint8_t, 238 * 3> black{};
  write_palette_entries(vga, 0, 238, black.data());
  // The screen is all 0 since the mode set, so it turns the background colour at once.
  set_palette_entry(vga, 0, 0, 16, 16);

  for (const LinePair& pair : TitlePairs) {
    show_line_pair(vga, buffers, assets.big_font, assets.sine_table,
                   assets.title_strings[pair.line1], assets.title_strings[pair.line2],
                   pair.wide_second_line);
  }

  for (std::uint8_t n = 16; n >= 1; --n) {
    wait_frames(vga, 4);
    const auto level = static_cast<std::uint8_t>(n - 1);
    set_palette_entry(vga, 0, 0, level, level);
  }
}

}  // namespace mode13
