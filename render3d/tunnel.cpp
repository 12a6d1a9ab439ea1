/*
 * Paints nested squares into a backdrop, each in its own palette entry, so that loading a shifted
 * window of the table with set_tunnel_palette moves the picture without redrawing it. The colours
 * used, 159..225, all fall within the reloaded entries 128..255.
 */
#include "render3d/tunnel.h"

#include <algorithm>

#include "render3d/flat_triangle.h"
#include "render3d/sine_table.h"
#include "render3d/triangle_walk.h"

namespace mode13 {

TunnelPaletteTable tunnel_palette_table_from(std::span<const std::uint8_t> bytes) {
  TunnelPaletteTable table;
  std::copy_n(bytes.begin(), std::min(bytes.size(), table.rgb.size()), table.rgb.begin());
  return table;
}

void set_tunnel_palette(Vga& vga, const TunnelPaletteTable& table, std::uint8_t tunnel_phase) {
  // Phase 127 reads bytes 381..764, still inside the table's 768.
  const std::size_t first = 3u * (tunnel_phase & 127u);
  write_palette_entries(vga, 128, 128, &table.rgb[first]);
}

std::array<SquareCorner, 4> tunnel_square_corners(int n) {
  const int turn = (4 * (n - 30)) & 255;
  const auto size = static_cast<std::int16_t>(n);
  std::array<SquareCorner, 4> corners;
  for (int k = 0; k < 4; ++k) {
    const int p = turn + 64 * k;
    // For n = 96 and a sine of 127, 12192 >> 7 gives 95 pixels.
    corners[k].column = wrap16(160 + (wrap16(size * sine_at(p + 64)) >> 7));
    corners[k].row = wrap16(100 - (wrap16(size * sine_at(p)) >> 7));
  }
  return corners;
}

void draw_tunnel_square(TriangleSetup& t, std::int16_t& row, int n, Frame& backdrop) {
  const auto colour = static_cast<std::uint8_t>(n + 128);
  const std::array<SquareCorner, 4> c = tunnel_square_corners(n);
  // The two triangles share the diagonal from corner 0 to corner 2.
  for (const int middle : {1, 3}) {
    t.x0 = c[0].column;
    t.y0 = c[0].row;
    t.x1 = c[middle].column;
    t.y1 = c[middle].row;
    t.x2 = c[2].column;
    t.y2 = c[2].row;
    flat_triangle(t, row, colour, backdrop);
  }
}

void build_tunnel_backdrop(TriangleSetup& t, std::int16_t& row, Frame& backdrop) {
  backdrop.fill(TunnelOutsideColour);
  // Each smaller square is painted over the larger one before it, leaving that one's rim.
  for (int n = TunnelLargestSquare; n >= TunnelSmallestSquare; --n)
    draw_tunnel_square(t, row, n, backdrop);
}

}  // namespace mode13
