#include "render3d/gouraud.h"

#include <algorithm>
#include <utility>

#include "render3d/triangle_walk.h"

namespace mode13 {

namespace {

constexpr std::uint32_t rotate_left_9(std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return static_cast<std::uint16_t>((u << 9) | (u >> 7));
}

// Sorts by row with three compare-exchanges; only a strictly greater row exchanges, so vertices on
// one row keep their order.
void sort_by_row(TriangleSetup& t) {
  if (t.y0 > t.y1) {
    std::swap(t.x0, t.x1);
    std::swap(t.y0, t.y1);
    std::swap(t.shade0, t.shade1);
  }
  if (t.y0 > t.y2) {
    std::swap(t.x0, t.x2);
    std::swap(t.y0, t.y2);
    std::swap(t.shade0, t.shade2);
  }
  if (t.y1 > t.y2) {
    std::swap(t.x1, t.x2);
    std::swap(t.y1, t.y2);
    std::swap(t.shade1, t.shade2);
  }
}

// The walk's running positions, kept apart from the record while it walks: the pixel stores could
// otherwise alias the record and force a reload of every field on every row.
struct EdgeState {
  std::int16_t edge_a, edge_b, shade_a, shade_b;
};

void shaded_span(const EdgeState& e, int row, Frame& target) {
  std::int16_t left = column_of(e.edge_a);
  std::int16_t right = column_of(e.edge_b);
  std::int16_t shade_left = e.shade_a;
  std::int16_t shade_right = e.shade_b;
  if (left > right) {
    std::swap(left, right);
    std::swap(shade_left, shade_right);
  }
  // The divisor is the pixel count, so the right end's shade is approached but never reached.
  const int count = right - left + 1;
  const auto step = wrap16(wrap16(shade_right - shade_left) / count);
  gouraud_span(&target[static_cast<std::size_t>(row) * ScreenWidth], left, count, shade_left, step);
}

// Rows from..to-1: those within first_row..last_row drawn, every one stepped; the rest are passed
// over in one step on each side.
void walk_rows(EdgeState& e, int from, int to, std::int16_t slope_a, std::int16_t slope_b,
               std::int16_t shade_slope_a, std::int16_t shade_slope_b, int first_row, int last_row,
               Frame& target) {
  const auto pass_over = [&](int rows) {
    e.edge_a = advance16(e.edge_a, slope_a, rows);
    e.edge_b = advance16(e.edge_b, slope_b, rows);
    e.shade_a = advance16(e.shade_a, shade_slope_a, rows);
    e.shade_b = advance16(e.shade_b, shade_slope_b, rows);
  };
  int y = from;
  if (y < first_row && y < to) {
    const int above = std::min(to, first_row) - y;
    pass_over(above);
    y += above;
  }
  for (const int stop = std::min(to, last_row + 1); y < stop; ++y) {
    shaded_span(e, y, target);
    e.edge_a = wrap16(e.edge_a + slope_a);
    e.edge_b = wrap16(e.edge_b + slope_b);
    e.shade_a = wrap16(e.shade_a + shade_slope_a);
    e.shade_b = wrap16(e.shade_b + shade_slope_b);
  }
  if (y < to) pass_over(to - y);
}

// Both variants walk the rows alike; they differ in which rows they draw.
void walk_shaded(TriangleSetup& t, std::int16_t& row, int first_row, int last_row, Frame& target) {
  if (t.y1 != t.y0) {
    t.slope01 = fixed_slope(t.x1 - t.x0, 64, t.y1 - t.y0);
    t.shade_slope01 = fixed_slope(t.shade1 - t.shade0, 128, t.y1 - t.y0);
  }
  t.slope02 = fixed_slope(t.x2 - t.x0, 64, t.y2 - t.y0);
  t.shade_slope02 = fixed_slope(t.shade2 - t.shade0, 128, t.y2 - t.y0);
  if (t.y2 != t.y1) {
    t.slope12 = fixed_slope(t.x2 - t.x1, 64, t.y2 - t.y1);
    t.shade_slope12 = fixed_slope(t.shade2 - t.shade1, 128, t.y2 - t.y1);
  }
  EdgeState e;
  bool lower_part = true;
  if (t.y1 != t.y0) {
    e.edge_a = e.edge_b = wrap16(t.x0 * 64);
    e.shade_a = e.shade_b = wrap16(t.shade0 * 128);
    walk_rows(e, t.y0, t.y1, t.slope01, t.slope02, t.shade_slope01, t.shade_slope02, first_row,
              last_row, target);
    // The short side goes on from where its accumulation brought it, not from the middle vertex.
    lower_part = t.y1 != t.y2;
  } else {
    e = {wrap16(t.x1 * 64), wrap16(t.x0 * 64), wrap16(t.shade1 * 128), wrap16(t.shade0 * 128)};
  }
  if (lower_part) {
    walk_rows(e, t.y1, t.y2, t.slope12, t.slope02, t.shade_slope12, t.shade_slope02, first_row,
              last_row, target);
  }
  t.edge_a = e.edge_a;
  t.edge_b = e.edge_b;
  t.shade_a = e.shade_a;
  t.shade_b = e.shade_b;
  row = wrap16(row + (t.y2 - t.y0));  // one per row walked
}

}  // namespace

void gouraud_span(std::uint8_t* row, std::int16_t left, int count, std::int16_t shade_left,
                  std::int16_t step) {
  std::uint32_t a = rotate_left_9(shade_left);
  const std::uint32_t b = rotate_left_9(step);
  std::uint32_t carry = 1;
  int x = left;
  const int end = left + count;
  for (const int first = std::min(end, 0); x < first; ++x) {
    const std::uint32_t s = a + b + carry;
    a = s & 0xFFFF;
    carry = s >> 16;
  }
  for (const int stop = std::min(end, ScreenWidth); x < stop; ++x) {
    row[x] = static_cast<std::uint8_t>(a);
    const std::uint32_t s = a + b + carry;
    a = s & 0xFFFF;
    carry = s >> 16;
  }
}

void gouraud_triangle(TriangleSetup& t, Frame& target) {
  sort_by_row(t);
  if (t.y0 == t.y2) return;
  std::int16_t row = t.y0;
  walk_shaded(t, row, 0, ScreenHeight - 1, target);
}

void gouraud_triangle_culled(TriangleSetup& t, std::int16_t& row, Frame& target) {
  const std::int32_t winding =
      static_cast<std::int32_t>(wrap16(wrap16(wrap16(t.x0 - t.x1) * wrap16(t.y2 - t.y1)) -
                                       wrap16(wrap16(t.x2 - t.x1) * wrap16(t.y0 - t.y1))));
  if (winding >= 0) return;  // counter-clockwise on the screen, or a line
  sort_by_row(t);
  if (t.y0 == t.y2) return;
  row = t.y0;
  if (t.y0 >= ScreenHeight || t.y2 <= 0) return;
  walk_shaded(t, row, 1, ScreenHeight - 2, target);
}

}  // namespace mode13
