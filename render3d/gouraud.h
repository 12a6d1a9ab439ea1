#pragma once
// Gouraud-shaded triangles into a frame: colours run linearly between the vertex shades, one span
// per row.
#include <array>
#include <cstdint>

#include "display/frame_buffers.h"
#include "render3d/triangle_setup.h"

namespace mode13 {

// One run of `count` pixels of a 320-byte row from column `left` on. The colours come from a 9.7
// accumulator rotated left by 9 bits, so the integer part sits in the low byte, advanced by one
// 16-bit add with carry per pixel, the carry starting at 1. Pixels outside columns 0..319 are not
// written but still advance the accumulator.
void gouraud_span(std::uint8_t* row, std::int16_t left, int count, std::int16_t shade_left,
                  std::int16_t step);

// Which pixels of a frame nearer faces have already filled: 0xFF taken, 0 free, byte 320 * row +
// column as in the frame, with a word of slack at the end for the span tests' whole-word reads.
struct FrameCoverage {
  std::array<std::uint8_t, FrameBytes + 8> taken{};
};

// Fills the triangle whichever way it runs, every row of it that lies in the frame.
void gouraud_triangle(TriangleSetup& t, Frame& target);

// The same, but only into the pixels `coverage` leaves free, which it then takes: faces drawn
// nearest first this way give the frame that painting them farthest first gives, with each pixel
// written once.
void gouraud_triangle_under(TriangleSetup& t, Frame& target, FrameCoverage& coverage);

// Draws only faces that run clockwise on the screen, and only their rows 1..198; counts the rows
// it walks in `row`.
void gouraud_triangle_culled(TriangleSetup& t, std::int16_t& row, Frame& target);

}  // namespace mode13
