#pragma once
// The text pages: still pages of small-font text, white with a grey edge on black. Page 1 slides up
// and out of the screen at its end; pages 2 and 3 cut to the next scene.
#include <array>
#include <cstdint>

#include "display/frame_buffers.h"
#include "scenes2d/glyph_fonts.h"

namespace mode13 {

struct PageAssets {
  SmallFontData small_font;
  std::array<GlyphString, 8> page_strings;  // three lines of page 1, three of page 2, two of page 3
};

// Page 1, 2 or 3 (anything else does nothing): 190 frames for page 1, 200 for the others. Writes
// only palette entries 0, 254 and 255. Leaves the page in BackBuffer, and the screen black (page 1)
// or showing the page.
void text_page_scene(Vga& vga, FrameBuffers& buffers, const PageAssets& assets, int page);
// 40 frames: the page in BackBuffer moves up 5 rows a frame until it has left the screen.
void slide_out_page(const FrameBuffers& buffers, Vga& vga);

}  // namespace mode13
