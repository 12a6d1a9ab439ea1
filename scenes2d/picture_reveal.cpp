/*
 * Puts the picture into BackBuffer in row order once, then copies ever wider parts of its rows
 * straight to the screen, one step per retrace. Each step reads BackBuffer afresh and overwrites
 * what the step before showed, so the buffer must stay unchanged until the last width.
 */
#include "scenes2d/picture_reveal.h"

#include <algorithm>
#include <cstring>

namespace mode13 {

void transpose_picture(FrameBuffers& buffers, PictureImageData picture) {
  for (int x = 0; x < ScreenWidth; ++x) {
    const std::uint8_t* column = picture.data() + ScreenHeight * x;
    for (int y = 0; y < ScreenHeight; ++y) buffers.back_buffer[ScreenWidth * y + x] = column[y];
  }
}

void reveal_step(const FrameBuffers& buffers, Vga& vga, std::uint16_t w) {
  // A wider step would reach outside its rows.
  const std::size_t width = std::min<std::size_t>(w, ScreenWidth);
  const std::uint8_t* back = buffers.back_buffer.data();
  std::uint8_t* screen = vga.screen_memory();
  for (int k = 0; k < ScreenHeight / 2; ++k) {
    const std::size_t even = ScreenWidth * (2 * k);
    const std::size_t odd = even + ScreenWidth;
    // With width 4, row 0 takes columns 316..319 to screen columns 0..3, and row 1 takes 0..3 to
    // 316..319.
    std::memcpy(screen + even, back + even + (ScreenWidth - width), width);
    std::memcpy(screen + odd + (ScreenWidth - width), back + odd, width);
  }
}

void picture_reveal_scene(Vga& vga, FrameBuffers& buffers, PictureImageData picture) {
  clear_back_buffer(buffers);
  present_back_buffer(buffers, vga);
  transpose_picture(buffers, picture);
  // The blank screen now shows the picture palette's entry 0.
  write_palette_entries(vga, 0, 256, picture.data() + PicturePixelBytes);
  for (std::uint16_t reveal_width = 4; reveal_width != 324; reveal_width += 4) {
    wait_retrace(vga);
    reveal_step(buffers, vga, reveal_width);
  }
  wait_frames(vga, 200);
}

}  // namespace mode13
