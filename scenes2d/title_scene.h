#pragma once
// The title: four pairs of big-font lines move over a dark sea-green background and leave colour
// trails, because every drawn pixel of BackBuffer walks one palette entry up before each frame
// until it wraps to the background.
#include <array>
#include <cstdint>
#include <span>

#include "display/frame_buffers.h"
#include "scenes2d/glyph_fonts.h"

namespace mode13 {

// 256 signed sines of amplitude 127: entry i = 127 sin(2 pi (i + 1) / 255), rounded.
using SineTableData = std::span<const std::int8_t, 256>;

struct TitleAssets {
  BigFontData big_font;
  std::span<const std::uint8_t, BigFontPaletteBytes> big_font_palette;
  std::array<GlyphString, 8> title_strings;  // four pairs of lines, line 1 then line 2
  SineTableData sine_table;
};

// 1230 frames: the four pairs, then entry 0 fading to black. Leaves BackBuffer and the screen all 0
// (for a font of entries 240..249) and entry 0 black.
void title_scene(Vga& vga, FrameBuffers& buffers, const TitleAssets& assets);
// One pair: 289 frames, 299 with wide_second_line = 1 (line 2 then ends at column 0, not 80).
void show_line_pair(Vga& vga, FrameBuffers& buffers, BigFontData font, SineTableData sine_table,
                    GlyphString line1, GlyphString line2, std::uint8_t wide_second_line);
// Every non-zero byte of BackBuffer goes up by one entry, 255 wrapping to 0; zero bytes stay.
void age_back_buffer(FrameBuffers& buffers);

}  // namespace mode13
