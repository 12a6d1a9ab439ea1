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
