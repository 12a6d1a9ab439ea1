/*
 * Picks whole-number scales by trying row scales from the tallest that fits downwards, each with
 * its one nearest scale across.
 */
#include "host/window/integer_scale.h"

#include <cmath>

namespace mode13 {

namespace {

// For `down` rows of scale, the scale across nearest 4:3 (5/6 of it), if within the tolerance.
std::optional<IntegerScale> nearest_for(int down) {
  const int across = std::max(1, static_cast<int>(std::lround(down * 5.0 / 6.0)));
  const IntegerScale s{across, down};
  // The small allowance admits 7 x 8, exactly 5 % wide, which floating point puts just above the
  // limit.
  if (std::abs(s.off()) > IntegerScaleTolerance + 1e-9) return std::nullopt;
  return s;
}

}  // namespace

std::optional<IntegerScale> integer_scale_for(int width, int height) {
  // Height fits from the start, so only width can refuse: 1500 x 1300 rejects 5 x 6 (1600 wide)
  // and takes 4 x 5.
  for (int down = height / 200; down >= 1; --down) {
    const auto s = nearest_for(down);
    if (s && s->width() <= width) return s;
  }
  return std::nullopt;
}

std::string integer_scale_problem(int width, int height) {
  int down = 1;
  while (!nearest_for(down)) ++down;
  const IntegerScale s = *nearest_for(down);
  return "--integer: no whole scales within 5 % of 4:3 fit " + std::to_string(width) + " x " +
         std::to_string(height) + "; the smallest, " + std::to_string(s.across) + " x " +
         std::to_string(s.down) + ", needs " + std::to_string(s.width()) + " x " +
         std::to_string(s.height()) + ": scaling sharply to 4:3 instead";
}

}  // namespace mode13
