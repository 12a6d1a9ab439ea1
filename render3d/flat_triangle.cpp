/*
 * Sorts the vertices by row, then walks two edges down the triangle, filling one span per row.
 * Edge b follows the long side from top to bottom vertex, edge a the sides through the middle one.
 * Both positions stay in the setup record, so the upper part must be walked before the lower.
 */
#include "render3d/flat_triangle.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "render3d/triangle_walk.h"

namespace mode13 {

namespace {

void sort_by_row(TriangleSetup& t) {
  if (t.y0 > t.y1) {
    std::swap(t.x0, t.x1);
    std::swap(t.y0, t.y1);
  }
  if (t.y0 > t.y2) {
    std::swap(t.x0, t.x2);
    std::swap(t.y0, t.y2);
  }
  if (t.y1 > t.y2) {
    std::swap(t.x1, t.x2);
    std::swap(t.y1, t.y2);
  }
}

void flat_span(const TriangleSetup& t, std::int16_t row, std::uint8_t colour, Frame& target) {
  if (row < 0 || row >= ScreenHeight) return;
  int left = column_of(t.edge_a);
  int right = column_of(t.edge_b);
  // Edge a may lie on either side of edge b.
  if (left > right) std::swap(left, right);
  left = std::max(left, 0);
  right = std::min(right, ScreenWidth - 1);
  if (left > right) return;
  std::memset(&target[static_cast<std::size_t>(row) * ScreenWidth + left], colour,
              static_cast<std::size_t>(right - left + 1));
}

// Rows from..to-1; rows outside the frame are passed over in one step each side.
void walk_flat_rows(TriangleSetup& t, std::int16_t& row, int from, int to, std::int16_t slope_a,
                    std::uint8_t colour, Frame& target) {
  const auto pass_over = [&](int rows) {
    t.edge_a = advance16(t.edge_a, slope_a, rows);
    t.edge_b = advance16(t.edge_b, t.slope02, rows);
    row = wrap16(row + rows);
  };
  int y = from;
  // From -10 to -4 this passes over 6 rows and draws none; from -5 to 20 it passes over 5.
  if (y < 0 && y < to) {
    const int above = std::min(to, 0) - y;
    pass_over(above);
    y += above;
  }
  for (const int stop = std::min(to, ScreenHeight); y < stop; ++y) {
    flat_span(t, row, colour, target);
    t.edge_a = wrap16(t.edge_a + slope_a);
    t.edge_b = wrap16(t.edge_b + t.slope02);
    row = wrap16(row + 1);
  }
  if (y < to) pass_over(to - y);
}

}  // namespace

void flat_triangle(TriangleSetup& t, std::int16_t& row, std::uint8_t colour, Frame& target) {
  sort_by_row(t);
  row = t.y0;
  // No height would make the divisor below zero.
  if (t.y2 == t.y0) return;
  t.slope02 = fixed_slope(t.x2 - t.x0, 64, t.y2 - t.y0);
  if (t.y1 != t.y0) {
    t.slope01 = fixed_slope(t.x1 - t.x0, 64, t.y1 - t.y0);
    t.edge_a = t.edge_b = wrap16(t.x0 * 64);
    walk_flat_rows(t, row, t.y0, t.y1, t.slope01, colour, target);
    // A flat bottom has no lower part, and slope12 would divide by zero.
    if (t.y1 == t.y2) return;
  } else {
    t.edge_a = wrap16(t.x1 * 64);
    t.edge_b = wrap16(t.x0 * 64);
  }
  t.slope12 = fixed_slope(t.x2 - t.x1, 64, t.y2 - t.y1);
  // After an upper part, edge_a continues from its accumulated position, not from x1.
  walk_flat_rows(t, row, t.y1, t.y2, t.slope12, colour, target);
}

}  // namespace mode13
