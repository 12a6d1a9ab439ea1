#include "render3d/gouraud.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "render3d/span_colours.h"
#include "render3d/triangle_walk.h"

namespace mode13 {

namespace {

// Hands `put` the column and colour of each pixel of the span that lies in the row; the pixels
// outside still advance the colour.
template <typename Put>
void for_each_pixel(int left, int count, std::int16_t shade_left, std::int16_t step, Put put) {
  SpanColours c(shade_left, step);
  int x = left;
  const int end = left + count;
  for (const int first = std::min(end, 0); x < first; ++x) c.next();
  for (const int stop = std::min(end, ScreenWidth); x < stop; ++x) {
    put(x, c.colour());
    c.next();
  }
}

// The colours of columns first..end-1 of a span from column `left`, eight pixels at a time, for a
// rotated shade a other than 65535.
void span_in_lanes(std::uint8_t* row, int left, int first, int end, std::uint32_t a,
                   std::uint32_t b) {
  ColourLanes r = span_residues(a, b, static_cast<std::uint32_t>(first - left));
  for (int x = first; x < end; x += 8) {
    std::uint64_t colours = lane_colours(r, b);
    if (x == left) colours = (colours & ~std::uint64_t{0xFF}) | (a & 0xFF);  // pixel 0 is a
    std::memcpy(row + x, &colours, static_cast<std::size_t>(std::min(8, end - x)));
    r = eight_pixels_on(r, b);
  }
}

// A vertex as one word, row in the top bits, so a compare-exchange moves it in one select.
std::uint64_t packed_vertex(std::int16_t x, std::int16_t y, std::int16_t shade) {
  return static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 32 |
         static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) << 16 |
         static_cast<std::uint16_t>(shade);
}
std::int16_t row_of(std::uint64_t v) { return static_cast<std::int16_t>(v >> 32); }

// All ones when `condition` holds, else zero: choices made through a mask rather than a jump where
// the outcome is a coin toss from face to face (the compiler turns a plain select back into one).
template <typename T>
T mask_if(bool condition) {
  return static_cast<T>(-static_cast<T>(condition));
}

// `if_set` where `mask` is all ones, `if_clear` where it is zero.
template <typename T>
T choose(T mask, T if_set, T if_clear) {
  return static_cast<T>(if_clear ^ ((if_set ^ if_clear) & mask));
}

void compare_exchange(std::uint64_t& a, std::uint64_t& b) {
  const std::uint64_t differ = (a ^ b) & mask_if<std::uint64_t>(row_of(a) > row_of(b));
  a ^= differ;
  b ^= differ;
}

// Sorts by row with three compare-exchanges; only a strictly greater row exchanges, so vertices on
// one row keep their order.
void sort_by_row(TriangleSetup& t) {
  std::uint64_t v0 = packed_vertex(t.x0, t.y0, t.shade0);
  std::uint64_t v1 = packed_vertex(t.x1, t.y1, t.shade1);
  std::uint64_t v2 = packed_vertex(t.x2, t.y2, t.shade2);
  compare_exchange(v0, v1);
  compare_exchange(v0, v2);
  compare_exchange(v1, v2);
  const auto unpack = [](std::uint64_t v, std::int16_t& x, std::int16_t& y, std::int16_t& shade) {
    x = static_cast<std::int16_t>(v >> 16);
    y = row_of(v);
    shade = static_cast<std::int16_t>(v);
  };
  unpack(v0, t.x0, t.y0, t.shade0);
  unpack(v1, t.x1, t.y1, t.shade1);
  unpack(v2, t.x2, t.y2, t.shade2);
}

// Whether every byte of taken[0..count-1] is set; reads whole words, up to 7 bytes past the end.
bool all_taken(const std::uint8_t* taken, int count) {
  for (; count >= 8; taken += 8, count -= 8) {
    std::uint64_t w;
    std::memcpy(&w, taken, 8);
    if (w != ~std::uint64_t{0}) return false;
  }
  if (count == 0) return true;
  std::uint64_t w;
  std::memcpy(&w, taken, 8);
  const std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * count);
  return (w & mask) == mask;
}

// The walk's running positions, kept apart from the record while it walks: the pixel stores could
// otherwise alias the record and force a reload of every field on every row.
struct EdgeState {
  std::int16_t edge_a, edge_b, shade_a, shade_b;
};

// The span's columns as they fall in the row. Which side is on the left changes from face to face
// (and may within one, where its sides cross): `exchanged`, all ones when side b is, chooses the
// ends through a mask, since a mispredicted jump per row would cost more than the row's pixels.
struct SpanEnds {
  int left, count, exchanged;
};

SpanEnds span_ends(const EdgeState& e) {
  const int a = column_of(e.edge_a), b = column_of(e.edge_b);
  return {std::min(a, b), std::max(a, b) - std::min(a, b) + 1, mask_if<int>(a > b)};
}

// The shade at the left end, and the step per pixel: the divisor is the pixel count, so the right
// end's shade is approached but never reached. Only spans that show anything need them.
std::int16_t shade_left(const EdgeState& e, const SpanEnds& s) {
  return choose(static_cast<std::int16_t>(s.exchanged), e.shade_b, e.shade_a);
}
std::int16_t span_step(const EdgeState& e, const SpanEnds& s) {
  const std::int16_t right = choose(static_cast<std::int16_t>(s.exchanged), e.shade_a, e.shade_b);
  return wrap16(divide_truncating(wrap16(right - shade_left(e, s)), s.count));
}

// Most spans are a few pixels. One that lies in the row with room for a whole word after its
// left end is read, merged and written back as one word, so it has no loop to leave at a
// mispredicted exit.
bool fits_a_word(const SpanEnds& s) {
  // One test for the three: a left end off the row to the left wraps to a large number.
  return (static_cast<unsigned>(s.left) <= ScreenWidth - 8) & (s.count <= 8);
}

// The span's pixels of a word (byte k for column k from its left end, all ones for each pixel),
// for 1 <= count <= 8; looked up, which takes fewer steps than the shift.
constexpr auto SpanMasks = [] {
  std::array<std::uint64_t, 9> masks{};
  for (std::size_t count = 1; count < masks.size(); ++count) {
    masks[count] = ~std::uint64_t{0} >> (64 - 8 * count);
  }
  return masks;
}();
std::uint64_t span_mask(int count) { return SpanMasks[static_cast<std::size_t>(count)]; }

// Puts `colours` into the bytes of the word at `at` that `mask` selects.
void merge_word(std::uint8_t* at, std::uint64_t colours, std::uint64_t mask) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  word = (word & ~mask) | (colours & mask);
  std::memcpy(at, &word, 8);
}

// Paints every pixel of the row's span; `at` is the row's first byte in the frame.
struct PaintOver {
  std::uint8_t* frame;
  void span(EdgeState e, std::size_t at) const {
    const SpanEnds s = span_ends(e);
    std::uint8_t* pixels = frame + at;
    if (fits_a_word(s)) {
      merge_word(pixels + s.left, eight_span_colours(shade_left(e, s), span_step(e, s)),
                 span_mask(s.count));
      return;
    }
    gouraud_span(pixels, static_cast<std::int16_t>(s.left), s.count, shade_left(e, s),
                 span_step(e, s));
  }
};

// Fills only the pixels no nearer face has taken, and takes them.
struct FillFree {
  std::uint8_t* frame;
  std::uint8_t* taken;  // the coverage, laid out as the frame
  void span(EdgeState e, std::size_t at) const {
    const SpanEnds s = span_ends(e);
    std::uint8_t* pixels = frame + at;
    std::uint8_t* row_taken = taken + at;
    if (fits_a_word(s)) {
      std::uint64_t old_taken;
      std::memcpy(&old_taken, row_taken + s.left, 8);
      const std::uint64_t span = span_mask(s.count);
      const std::uint64_t free = span & ~old_taken;
      if (free == 0) return;  // nearer faces hide the whole span: no divide, no colours
      merge_word(pixels + s.left, eight_span_colours(shade_left(e, s), span_step(e, s)), free);
      const std::uint64_t now_taken = old_taken | span;
      std::memcpy(row_taken + s.left, &now_taken, 8);
      return;
    }
    const int first = std::max(s.left, 0);
    const int end = std::min(s.left + s.count, ScreenWidth);
    if (first >= end) return;
    if (all_taken(row_taken + first, end - first)) return;
    std::array<std::uint8_t, ScreenWidth> colours;
    gouraud_span(colours.data(), static_cast<std::int16_t>(s.left), s.count, shade_left(e, s),
                 span_step(e, s));
    for (int x = first; x < end; ++x) {
      pixels[x] = row_taken[x] ? pixels[x] : colours[static_cast<std::size_t>(x)];
      row_taken[x] = 0xFF;
    }
  }
};

// What one row's step adds to each running position.
struct EdgeSteps {
  std::int16_t edge_a, edge_b, shade_a, shade_b;
};

// The four positions, or their steps, as the lanes of one register, each a wrapping 16-bit sum:
// unsigned lanes, whose sums wrap as defined, holding the signed values' bits.
using Positions = std::uint16_t __attribute__((vector_size(8)));
static_assert(sizeof(EdgeState) == sizeof(Positions) && sizeof(EdgeSteps) == sizeof(Positions));

template <typename Fields>
Positions positions_of(const Fields& f) {
  Positions p;
  std::memcpy(&p, &f, sizeof p);
  return p;
}
EdgeState state_of(Positions p) {
  EdgeState e;
  std::memcpy(&e, &p, sizeof e);
  return e;
}

EdgeState advanced(const EdgeState& e, const EdgeSteps& d, int rows) {
  return {advance16(e.edge_a, d.edge_a, rows), advance16(e.edge_b, d.edge_b, rows),
          advance16(e.shade_a, d.shade_a, rows), advance16(e.shade_b, d.shade_b, rows)};
}

// Both variants walk the rows alike; they differ in which rows they draw. The rows y0..y2-1 are
// walked in one loop, the short side taking the steps of edge 0-1 on the rows above the middle
// vertex and those of edge 1-2 from it on: a loop per part would leave its loop at a
// mispredicted exit twice per face. Rows outside first_row..last_row are passed over in one step.
template <typename Spans>
void walk_shaded(TriangleSetup& t, std::int16_t& row, int first_row, int last_row,
                 const Spans spans) {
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
  // A flat top starts the short side at the middle vertex; otherwise both sides start at the top
  // one, and the short side goes on from where its accumulation brought it at the middle row,
  // not from the middle vertex.
  EdgeState e = t.y1 != t.y0 ? EdgeState{wrap16(t.x0 * 64), wrap16(t.x0 * 64),
                                         wrap16(t.shade0 * 128), wrap16(t.shade0 * 128)}
                             : EdgeState{wrap16(t.x1 * 64), wrap16(t.x0 * 64),
                                         wrap16(t.shade1 * 128), wrap16(t.shade0 * 128)};
  const EdgeSteps upper{t.slope01, t.slope02, t.shade_slope01, t.shade_slope02};
  const EdgeSteps lower{t.slope12, t.slope02, t.shade_slope12, t.shade_slope02};
  const auto pass_over = [&](int from, int rows) {
    const int above_middle = std::clamp(t.y1 - from, 0, rows);
    e = advanced(advanced(e, upper, above_middle), lower, rows - above_middle);
  };
  int y = t.y0;
  if (y < first_row) {
    const int above = std::min<int>(t.y2, first_row) - y;
    pass_over(y, above);
    y += above;
  }
  const int middle = t.y1;
  // The four positions step together in the lanes of one register; the long side's steps never
  // change, the short side's change at the middle row, picked by indexing rather than a jump.
  const Positions steps[2] = {positions_of(lower), positions_of(upper)};
  Positions p = positions_of(e);
  for (const int stop = std::min<int>(t.y2, last_row + 1); y < stop; ++y) {
    spans.span(state_of(p), static_cast<std::size_t>(y) * ScreenWidth);
    p += steps[y < middle];
  }
  e = state_of(p);
  if (y < t.y2) pass_over(y, t.y2 - y);
  t.edge_a = e.edge_a;
  t.edge_b = e.edge_b;
  t.shade_a = e.shade_a;
  t.shade_b = e.shade_b;
  row = wrap16(row + (t.y2 - t.y0));  // one per row walked
}

}  // namespace

void gouraud_span(std::uint8_t* row, std::int16_t left, int count, std::int16_t shade_left,
                  std::int16_t step) {
  const int first = std::max<int>(left, 0), end = std::min(left + count, ScreenWidth);
  // Long runs go eight pixels at a time; short ones do not pay the lanes' set-up.
  if (end - first >= 16 && shade_left != -1) {
    span_in_lanes(row, left, first, end, rotate_left_9(shade_left), rotate_left_9(step));
    return;
  }
  for_each_pixel(left, count, shade_left, step,
                 [row](int x, std::uint8_t colour) { row[x] = colour; });
}

void gouraud_triangle(TriangleSetup& t, Frame& target) {
  sort_by_row(t);
  if (t.y0 == t.y2) return;
  std::int16_t row = t.y0;
  walk_shaded(t, row, 0, ScreenHeight - 1, PaintOver{target.data()});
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
  walk_shaded(t, row, 1, ScreenHeight - 2, PaintOver{target.data()});
}

void gouraud_triangle_under(TriangleSetup& t, Frame& target, FrameCoverage& coverage) {
  sort_by_row(t);
  if (t.y0 == t.y2) return;
  std::int16_t row = t.y0;
  walk_shaded(t, row, 0, ScreenHeight - 1, FillFree{target.data(), coverage.taken.data()});
}

}  // namespace mode13
