#pragma once
// The picture reveal: the full-screen picture slides in with its rows interlaced, even rows from
// the left edge and odd rows from the right, until every row pair meets as the whole picture.
#include <cstddef>
#include <cstdint>
#include <span>

#include "display/frame_buffers.h"

namespace mode13 {

// PictureImage: 64000 pixels in column order (byte 200 x + y is column x, row y), then 256 palette
// entries of red, green, blue.
constexpr std::size_t PicturePixelBytes = FrameBytes;
constexpr std::size_t PicturePaletteBytes = 768;
using PictureImageData = std::span<const std::uint8_t, PicturePixelBytes + PicturePaletteBytes>;

// 280 frames: blank, the picture's palette, 80 reveal frames of widths 4, 8, ..., 320, then 200
// frames of hold. Leaves the picture on the screen and in BackBuffer, in row order.
void picture_reveal_scene(Vga& vga, FrameBuffers& buffers, PictureImageData picture);
// Copies the picture's pixels into BackBuffer in row order.
void transpose_picture(FrameBuffers& buffers, PictureImageData picture);
// One reveal frame of width w (a multiple of 4, up to 320), straight from BackBuffer to the screen:
// even rows show the picture's rightmost w pixels at the left edge, odd rows its leftmost w pixels
// at the right edge.
void reveal_step(const FrameBuffers& buffers, Vga& vga, std::uint16_t w);

}  // namespace mode13
