#pragma once
// The colours along a gouraud span: a 9.7 shade rotated left by 9 bits, so that its integer part
// sits in the low byte, advanced by one 16-bit add with carry per pixel, the carry starting at 1.
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mode13 {

constexpr std::uint32_t rotate_left_9(std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return static_cast<std::uint16_t>((u << 9) | (u >> 7));
}

// The accumulator, one pixel after the other.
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

// The same, made in one go where the machine has vector registers.
[[gnu::always_inline]] inline std::uint64_t eight_span_colours(std::int16_t shade_left,
                                                               std::int16_t step) {
  static_assert(std::endian::native == std::endian::little, "byte k of a word is column k");
#if defined(__SSE2__)
  // Each pixel in its own lane. The add with carry of the rotated values is an addition modulo
  // 65535 with its carry folded back in: for k >= 1 pixel k's accumulator is r + 1 - (r < b)
  // with r = (a + k b) mod 65535, provided a is not 65535. r comes from the 32-bit product k b,
  // its high part counting as ones modulo 65535. The instructions have unsigned saturating
  // subtracts but no unsigned compares: x > y where x - y saturates to anything but zero, and
  // x + y carries where x > ~y.
  const std::uint32_t a = rotate_left_9(shade_left), b = rotate_left_9(step);
  if (a != 0xFFFF) [[likely]] {
    const __m128i k = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i ones = _mm_set1_epi16(-1), zero = _mm_setzero_si128();
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    const __m128i product_low = _mm_mullo_epi16(k, vb), product_high = _mm_mulhi_epu16(k, vb);
    const auto no_carry = [&](__m128i x, __m128i y) {  // all ones where x + y < 65536
      return _mm_cmpeq_epi16(_mm_subs_epu16(x, _mm_xor_si128(y, ones)), zero);
    };
    // a + k b = high * 65536 + low, and 65536 is 1 modulo 65535.
    const __m128i low = _mm_add_epi16(va, product_low);
    const __m128i high =
        _mm_add_epi16(_mm_sub_epi16(product_high, ones), no_carry(va, product_low));
    // Where low + high is 65535 exactly, r stays 65535 instead of 0; the pixel below comes out
    // 0 either way, as b is not 0 then (a is not 65535).
    const __m128i r =
        _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(low, high), ones), no_carry(low, high));
    // Pixel k is r + 1 - (r < b).
    const __m128i pixels = _mm_sub_epi16(r, _mm_cmpeq_epi16(_mm_subs_epu16(vb, r), zero));
    const __m128i bytes = _mm_packus_epi16(_mm_and_si128(pixels, _mm_set1_epi16(0xFF)), zero);
    const auto colours = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
    return (colours & ~std::uint64_t{0xFF}) | (a & 0xFF);  // pixel 0 is a itself
  }
#endif
  return eight_chained_colours(shade_left, step);
}

}  // namespace mode13
