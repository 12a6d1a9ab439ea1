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
  if (left > right) std::swap(left, right);
  left = std::max(left, 0);
  right = std::min(right, ScreenWidth - 1);
  if (left > right) return;
  std::memset(&target[static_cast<std::size_t>(row) * ScreenWidth + left], colour,
              static_cast<std::size_t>(right - left + 1));
}

}  // namespace

void flat_triangle(TriangleSetup& t, std::int16_t& row, std::uint8_t colour, Frame& target) {
  sort_by_row(t);
  row = t.y0;
  if (t.y2 == t.y0) return;
  t.slope02 = fixed_slope(t.x2 - t.x0, 64, t.y2 - t.y0);
  if (t.y1 != t.y0) {
    t.slope01 = fixed_slope(t.x1 - t.x0, 64, t.y1 - t.y0);
    t.edge_a = t.edge_b = wrap16(t.x0 * 64);
    for (int y = t.y0; y < t.y1; ++y) {
      flat_span(t, row, colour, target);
      t.edge_a = wrap16(t.edge_a + t.slope01);
      t.edge_b = wrap16(t.edge_b + t.slope02);
      row = wrap16(row + 1);
    }
    if (t.y1 == t.y2) return;
  } else {
    t.edge_a = wrap16(t.x1 * 64);
    t.edge_b = wrap16(t.x0 * 64);
  }
  t.slope12 = fixed_slope(t.x2 - t.x1, 64, t.y2 - t.y1);
  for (int y = t.y1; y < t.y2; ++y) {
    flat_span(t, row, colour, target);
    t.edge_a = wrap16(t.edge_a + t.slope12);
    t.edge_b = wrap16(t.edge_b + t.slope02);
    row = wrap16(row + 1);
  }
}

}  // namespace mode13
