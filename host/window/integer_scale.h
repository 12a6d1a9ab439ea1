#pragma once
// Whole scales for the 320 x 200 frame shown at 4:3 (--integer): a scale across and one down, each
// a whole number, so that every source pixel is a block of kx x ky. 5 x 6 is exactly 4:3; 4 x 5 is
// 4 % narrower. Of the pairs that fit, the one with the most rows down, across as near 4:3 as a
// whole number comes; none more than 5 % off.
#include <optional>
#include <string>

namespace mode13 {

struct IntegerScale {
  int across;  // kx: the picture is 320 kx wide
  int down;    // ky: and 200 ky high
  int width() const { return 320 * across; }
  int height() const { return 200 * down; }
  // How far its shape is from 4:3, as a fraction (-0.04 for 4 x 5).
  double off() const { return across * 6.0 / (down * 5.0) - 1.0; }
};

constexpr double IntegerScaleTolerance = 0.05;

// The pair for an area of width x height; none where no pair within 5 % fits.
std::optional<IntegerScale> integer_scale_for(int width, int height);

// What to say when none fits: the smallest pair there is and the area it needs.
std::string integer_scale_problem(int width, int height);

}  // namespace mode13
