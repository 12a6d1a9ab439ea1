#pragma once
// The colours along a gouraud span: a 9.7 shade rotated left by 9 bits, so that its integer part
// sits in the low byte, advanced by one 16-bit add with carry per pixel, the carry starting at 1.
//
// The add with carry is an addition modulo 65535 with its carry folded back in, which lets pixels
// be coloured side by side rather than one after the other. With a and b the rotated shade and
// step, and a not 65535, pixel 0's accumulator is a, and pixel k's (k >= 1) is r + 1 - (r < b)
// for r = (a + k b) mod 65535. Sums modulo 65535 are 16-bit sums with the carry added back, in
// which 65535 stands for 0 as well; where it does, b is not 0, and the pixel comes out 0 either
// way.
#include <bit>
#include <cstdint>
#include <cstring>

namespace mode13 {

constexpr std::uint32_t rotate_left_9(std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return static_cast<std::uint16_t>((u << 9) | (u >> 7));
}

// The accumulator, one pixel after the other: what the colours are.
struct SpanColours {
  SpanColours(std::int16_t shade_left, std::int16_t step)
      : a(rotate_left_9(shade_left)), b(rotate_left_9(step)) {}
  std::uint8_t colour() const { return static_cast<std::uint8_t>(a); }
  void next() {
    const std::uint32_t s = a + b + carry;
    a = s & 0xFFFF;
    carry = s >> 16;
  }
  std::uint32_t a, b, carry = 1;
};

// The colours of the first eight pixels of a span, pixel k in byte k, one pixel after the other.
[[gnu::noinline]] inline std::uint64_t eight_chained_colours(std::int16_t shade_left,
                                                             std::int16_t step) {
  SpanColours c(shade_left, step);
  std::uint64_t colours = 0;
  for (int k = 0; k < 8; ++k, c.next()) colours |= std::uint64_t{c.colour()} << (8 * k);
  return colours;
}

// Eight pixels side by side, a 16-bit lane each (plain code where the machine has no vectors).
using ColourLanes = std::uint16_t __attribute__((vector_size(16)));

// x + y modulo 65535: the 16-bit sum with its carry added back. A true compare is all ones, and
// the sum carried where it is below y.
inline ColourLanes add_modulo_65535(ColourLanes x, ColourLanes y) {
  const ColourLanes sum = x + y;
  return sum + 1 + static_cast<ColourLanes>(sum >= y);
}

// The residues of pixels k..k+7 of a span, lane j holding (a + (k + j) b) modulo 65535.
inline ColourLanes span_residues(std::uint32_t a, std::uint32_t b, std::uint32_t k) {
  const auto first = static_cast<std::uint16_t>(k == 0 ? a : (a + std::uint64_t{k} * b) % 65535);
  // j b as its low and high 16 bits, whose sum it is modulo 65535; the high ones from b's bytes,
  // each product fitting in 16 bits.
  const ColourLanes j = {0, 1, 2, 3, 4, 5, 6, 7};
  const ColourLanes vb = ColourLanes{} + static_cast<std::uint16_t>(b);
  const ColourLanes low = j * vb;
  const ColourLanes high = (j * (vb >> 8) + ((j * (vb & 0xFF)) >> 8)) >> 8;
  return add_modulo_65535(add_modulo_65535(ColourLanes{} + first, low), high);
}

// The residues eight pixels on: 8 b modulo 65535 is b rotated left by three.
inline ColourLanes eight_pixels_on(ColourLanes r, std::uint32_t b) {
  const auto b16 = static_cast<std::uint16_t>(b);
  return add_modulo_65535(r, ColourLanes{} + static_cast<std::uint16_t>(b16 << 3 | b16 >> 13));
}

// The colours of pixels at residues r, pixel j in byte j (only valid for pixels from 1 on): the
// accumulator r + 1 - (r < b) is r + 1 where r >= b and r where not.
inline std::uint64_t lane_colours(ColourLanes r, std::uint32_t b) {
  using Bytes = std::uint8_t __attribute__((vector_size(8)));
  const ColourLanes accumulators =
      r - static_cast<ColourLanes>(r >= (ColourLanes{} + static_cast<std::uint16_t>(b)));
  const Bytes colours = __builtin_convertvector(accumulators, Bytes);
  std::uint64_t word;
  std::memcpy(&word, &colours, sizeof word);
  return word;
}

// The colours of the first eight pixels of a span, made at once.
[[gnu::always_inline]] inline std::uint64_t eight_span_colours(std::int16_t shade_left,
                                                               std::int16_t step) {
  static_assert(std::endian::native == std::endian::little, "byte k of a word is column k");
  const std::uint32_t a = rotate_left_9(shade_left), b = rotate_left_9(step);
  if (a == 0xFFFF) [[unlikely]]
    return eight_chained_colours(shade_left, step);
  const std::uint64_t colours = lane_colours(span_residues(a, b, 0), b);
  return (colours & ~std::uint64_t{0xFF}) | (a & 0xFF);  // pixel 0 is a itself
}

}  // namespace mode13
