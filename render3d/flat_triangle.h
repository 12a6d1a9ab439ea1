#pragma once
// Single-colour triangles, with the same row walk as the gouraud filler but no shades.
#include <cstdint>

#include "display/frame_buffers.h"
#include "render3d/triangle_setup.h"

namespace mode13 {

// Fills the triangle given by x0..x2, y0..y2 of `t` in `colour`, its rows 0..199 and columns
// 0..319 only; counts the rows it walks in `row`.
void flat_triangle(TriangleSetup& t, std::int16_t& row, std::uint8_t colour, Frame& target);

}  // namespace mode13
