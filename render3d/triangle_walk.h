#pragma once
// Arithmetic shared by the gouraud and flat fillers' row walks: 16-bit fixed point that wraps.
#include <array>
#include <cstddef>
#include <cstdint>

namespace mode13 {

constexpr std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// floor(2^40 / d) + 1 for the divisors 1..1024 of divide_truncating.
inline constexpr std::array<std::uint64_t, 1025> Reciprocals = [] {
  std::array<std::uint64_t, 1025> r{};
  for (std::size_t d = 1; d < r.size(); ++d) r[d] = (std::uint64_t{1} << 40) / d + 1;
  return r;
}();

// n / d truncating toward zero, for |n| <= 2^23. The fillers divide on every row and six times
// per face, and a divide's long latency sits in each row's chain of work; for 1 <= d <= 1024 (a
// span's pixel count, a face's rows) a multiply by the reciprocal above gives the same quotient:
// it overshoots |n| / d by less than 2^-17, and a quotient's fraction falls at least 1/d short of
// the next whole number.
constexpr std::int32_t divide_truncating(std::int32_t n, std::int32_t d) {
  if (d < 1 || d > 1024) return n / d;
  const std::int32_t sign = n >> 31;  // all ones for a negative n
  const auto magnitude = static_cast<std::uint64_t>((n ^ sign) - sign);
  const auto quotient =
      static_cast<std::int32_t>((magnitude * Reciprocals[static_cast<std::size_t>(d)]) >> 40);
  return (quotient ^ sign) - sign;
}

// (difference x scale) / rows, truncating toward zero, kept to 16 bits. Formed in 32 bits so that
// no difference, however wild, can fault the division; the 16-bit coordinates and shades with a
// scale of at most 128 keep it within 2^23.
constexpr std::int16_t fixed_slope(std::int32_t difference, std::int32_t scale, std::int32_t rows) {
  return wrap16(divide_truncating(difference * scale, rows));
}

// `rows` steps of a wrapping 16-bit accumulator at once: the same as adding `slope` that many
// times. Lets a walk pass over rows that can show nothing without visiting them one by one.
constexpr std::int16_t advance16(std::int16_t value, std::int16_t slope, int rows) {
  return wrap16(static_cast<std::int32_t>(
      (static_cast<std::int64_t>(value) + static_cast<std::int64_t>(slope) * rows) & 0xFFFF));
}

// The column of a 10.6 edge position.
constexpr std::int16_t column_of(std::int16_t edge) { return static_cast<std::int16_t>(edge >> 6); }

}  // namespace mode13
