#pragma once
// Arithmetic shared by the gouraud and flat fillers' row walks: 16-bit fixed point that wraps.
#include <cstdint>

namespace mode13 {

constexpr std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// (difference x scale) / rows, truncating toward zero, kept to 16 bits. Formed in 32 bits so that
// no difference, however wild, can fault the division.
constexpr std::int16_t fixed_slope(std::int32_t difference, std::int32_t scale, std::int32_t rows) {
  return wrap16(difference * scale / rows);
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
