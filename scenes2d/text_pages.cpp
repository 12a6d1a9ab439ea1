#include "scenes2d/text_pages.h"

#include <cstring>

#include "display/palette.h"

namespace mode13 {

namespace {

struct PageLine {
  std::uint8_t string;  // index into the page strings
  std::int16_t column;  // the face's top-left corner of the first glyph
  std::int16_t row;
};

struct Page {
  std::uint8_t line_count;
  std::array<PageLine, 3> lines;
  std::uint16_t hold_frames;
  bool slides_out;
};

constexpr std::array<Page, 3> Pages{{
    {3, {{{0, 48, 50}, {1, 110, 80}, {2, 30, 110}}}, 150, true},
    {3, {{{3, 18, 50}, {4, 48, 80}, {5, 14, 120}}}, 200, false},
    {2, {{{6, 68, 93}, {7, 20, 180}, {}}}, 200, false},
}};

constexpr int SlideRowsPerFrame = 5;
constexpr int SlideSteps = ScreenHeight / SlideRowsPerFrame;

}  // namespace

void slide_out_page(const FrameBuffers& buffers, Vga& vga) {
  for (int i = 0; i < SlideSteps; ++i) {
    wait_retrace(vga);
    // The bottom 5 i rows of the screen are left as earlier steps wrote them: the page's own empty
    // bottom rows.
    const std::size_t offset = ScreenWidth * SlideRowsPerFrame * i;
    std::memcpy(vga.screen_memory(), buffers.back_buffer.data() + offset, FrameBytes - offset);
  }
}

void text_page_scene(Vga& vga, FrameBuffers& buffers, const PageAssets& assets, int page) {
  if (page < 1 || page > static_cast<int>(Pages.size())) return;
  const Page& p = Pages[static_cast<std::size_t>(page - 1)];
  set_palette_entry(vga, 0, 0, 0, 0);
  clear_back_buffer(buffers);
  present_back_buffer(buffers, vga);
  set_text_colours(vga);
  for (int i = 0; i < p.line_count; ++i) {
    const PageLine& line = p.lines[static_cast<std::size_t>(i)];
    draw_small_string(buffers, assets.small_font, line.column, line.row,
                      assets.page_strings[line.string]);
  }
  present_back_buffer(buffers, vga);
  wait_frames(vga, p.hold_frames);
  if (p.slides_out) slide_out_page(buffers, vga);
}

}  // namespace mode13
