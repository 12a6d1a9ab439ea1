// The live window's own scaling draws what the exports' scaling draws at the same size: the same
// source pixels blended at the same seams, within the one level of rounding its packed arithmetic
// may differ by, and exactly where no pixel is blended.
#include "host/window/live_scaling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/common/frame_scaling.h"
#include "host/window/integer_scale.h"

namespace mode13 {
namespace {

TEST(LiveScaler, DrawsTheExportsSharpScalingIntoRowsOfItsStride) {
  FrameImage frame;
  std::mt19937 random(7);
  for (auto& p : frame.pixels) p = static_cast<std::uint8_t>(random());
  for (auto& c : frame.palette) c = static_cast<std::uint8_t>(random() % 64);
  struct Size {
    int w, h;
  } sizes[] = {
      {1280, 960},   // a window at scale 4: whole across, blended seams down
      {1280, 1000},  // whole both ways (--integer): no blending at all
      {320, 200},   {333, 250}, {1920, 1440}, {200, 150},  // odd, large, and smaller than the frame
  };
  constexpr std::uint8_t Untouched = 0xA5;
  for (const Size& s : sizes) {
    const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
    const int stride = 4 * s.w + 12;  // rows further apart than they are wide
    std::vector<std::uint8_t> got(static_cast<std::size_t>(stride) * s.h, Untouched);
    LiveScaler(s.w, s.h).draw(frame, got.data(), stride);
    const FrameScaler reference(s.w, s.h, FrameScaler::Method::Sharp);
    std::vector<std::uint8_t> want(got.size());
    reference.colours(frame, want.data(), stride, PixelLayout::Bgra);
    const int tolerance = reference.exact() ? 0 : 1;
    int worst = 0;
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < stride; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * stride + x;
        if (x >= 4 * s.w) {
          ASSERT_EQ(got[i], Untouched) << size << ": written past the row, at " << x << ", " << y;
        } else if (x % 4 == 3) {
          ASSERT_EQ(got[i], 255) << size;
        } else {
          worst = std::max(worst, std::abs(got[i] - want[i]));
        }
      }
    }
    EXPECT_LE(worst, tolerance) << size;
  }
}

}  // namespace
}  // namespace mode13

namespace mode13 {
namespace {

TEST(IntegerScale, TheMostRowsThatFitWithinFivePercentOfFourByThree) {
  const struct {
    int width, height;
    int across, down;  // 0: none fits
  } cases[] = {
      // 4 x 4 (1.2, tall by a tenth) and 3 x 4 fit here, but nothing within 5 %.
      {1280, 960, 0, 0},   {1920, 1080, 4, 5},  // 1280 x 1000, 4 % narrow
      {3840, 2160, 8, 10},                      // 2560 x 2000, 4 % narrow
      {1600, 1200, 5, 6},                       // exactly 4:3
      {2240, 1600, 7, 8},                       // 5 % wide: the most it may be
      {2879, 2200, 8, 10},                      // 9 x 11 needs 2880 across
      {320, 200, 0, 0},
  };
  for (const auto& c : cases) {
    const auto s = integer_scale_for(c.width, c.height);
    EXPECT_EQ(s.has_value(), c.across != 0) << c.width << "x" << c.height;
    if (!s || !c.across) continue;
    EXPECT_EQ(s->across, c.across) << c.width << "x" << c.height;
    EXPECT_EQ(s->down, c.down) << c.width << "x" << c.height;
    EXPECT_LE(s->width(), c.width);
    EXPECT_LE(s->height(), c.height);
    EXPECT_LE(std::abs(s->off()), IntegerScaleTolerance + 1e-9);
  }
  EXPECT_EQ(integer_scale_problem(1280, 960),
            "--integer: no whole scales within 5 % of 4:3 fit 1280 x 960; the smallest, 4 x 5, "
            "needs 1280 x 1000: scaling sharply to 4:3 instead");
}

}  // namespace
}  // namespace mode13
