#pragma once
// The one work record of the triangle fillers. The caller fills the vertex fields; the filler sorts
// them in place by row and uses the rest as work space.
#include <cstdint>

namespace mode13 {

struct TriangleSetup {
  std::int16_t x0 = 0, x1 = 0, x2 = 0;  // columns of the vertices
  std::int16_t y0 = 0, y1 = 0, y2 = 0;  // rows of the vertices
  // Column change per row, 10.6 fixed point, along edges 0-1, 0-2 and 1-2.
  std::int16_t slope01 = 0, slope02 = 0, slope12 = 0;
  // Current column, 10.6: the short side (edge 0-1, then 1-2) and the long side (edge 0-2).
  std::int16_t edge_a = 0, edge_b = 0;
  std::int16_t shade0 = 0, shade1 = 0, shade2 = 0;  // palette indices of the vertices
  // Shade change per row, 9.7 fixed point, along the same edges.
  std::int16_t shade_slope01 = 0, shade_slope02 = 0, shade_slope12 = 0;
  std::int16_t shade_a = 0, shade_b = 0;  // current shade, 9.7, on the short and the long side
};

}  // namespace mode13
