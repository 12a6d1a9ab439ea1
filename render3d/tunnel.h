#pragma once
// The tunnel behind the large mesh: 66 nested squares, each turned a little further than the one
// inside it, drawn once; it moves only by cycling the colours of its 128 palette entries.
#include <array>
#include <cstdint>
#include <span>

#include "display/frame_buffers.h"
#include "platform/vga.h"
#include "render3d/triangle_setup.h"

namespace mode13 {

constexpr int TunnelLargestSquare = 96;
constexpr int TunnelSmallestSquare = 31;
constexpr std::uint8_t TunnelOutsideColour = 225;

// 256 entries of (red, green, blue), 6-bit; entries 128..255 repeat 0..127 so a window of 128
// entries from any phase 0..127 reads without wrapping.
struct TunnelPaletteTable {
  std::array<std::uint8_t, 768> rgb{};
};

// The table from its embedded bytes; bytes missing from a short table read as black.
TunnelPaletteTable tunnel_palette_table_from(std::span<const std::uint8_t> bytes);

// Palette entries 128..255 from table entries phase .. phase + 127 (phase taken modulo 128).
void set_tunnel_palette(Vga& vga, const TunnelPaletteTable& table, std::uint8_t tunnel_phase);

struct SquareCorner {
  std::int16_t column = 0;
  std::int16_t row = 0;
};

// The four corners of square n (31..96), about n pixels from the centre, a quarter turn apart.
std::array<SquareCorner, 4> tunnel_square_corners(int n);

// Square n in colour n + 128, as two flat triangles.
void draw_tunnel_square(TriangleSetup& t, std::int16_t& row, int n, Frame& backdrop);

// Colour 225 everywhere, then the squares from the largest in.
void build_tunnel_backdrop(TriangleSetup& t, std::int16_t& row, Frame& backdrop);

}  // namespace mode13
