/*
 * Scales a palette frame into Y, Cb and Cr planes by converting the 256 palette colours first and
 * then just looking pixels up. Luma is written line by line; a second pass averages chroma over
 * 2x2 blocks of output pixels, using the same column table. The chroma pass relies on even sides,
 * which video_size_problem() tests and the scaler itself does not.
 */
#include "host/frame_scaling.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mode13 {

StudioYuv studio_yuv_709(std::uint8_t r6, std::uint8_t g6, std::uint8_t b6) {
  const double r = palette_component_to_8bit(r6) / 255.0, g = palette_component_to_8bit(g6) / 255.0,
               b = palette_component_to_8bit(b6) / 255.0;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring both differences into
  // -0.5..0.5 before they are scaled.
  return {16 + 219 * y, 128 + 224 * (b - y) / 1.8556, 128 + 224 * (r - y) / 1.5748};
}

void scale_frame_yuv420(const FrameImage& frame, int width, int height, std::uint8_t* const planes[3],
                        const int strides[3]) {
  // The palette once per frame: luma rounded, chroma in 1/256 steps so four of them sum exactly.
  std::array<std::uint8_t, 256> luma{};
  std::array<int, 256> cb256{}, cr256{};
  for (int i = 0; i < 256; ++i) {
    const StudioYuv c = studio_yuv_709(frame.palette[3 * i], frame.palette[3 * i + 1], frame.palette[3 * i + 2]);
    luma[i] = static_cast<std::uint8_t>(std::lround(c.y));
    cb256[i] = static_cast<int>(std::lround(256 * c.cb));
    cr256[i] = static_cast<int>(std::lround(256 * c.cr));
  }
  std::vector<int> column(static_cast<std::size_t>(width));
  // At width 640, output columns 0 and 1 take source column 0, and column 2 takes source column 1.
  for (int x = 0; x < width; ++x) column[x] = nearest_source(x, width, ScreenWidth);
  const auto source_row = [&](int y) { return frame.pixels.data() + nearest_source(y, height, ScreenHeight) * ScreenWidth; };

  const std::uint8_t* previous = nullptr;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0];
    const std::uint8_t* src = source_row(y);
    // Most output lines repeat the one above: copy it instead of looking the colours up again.
    if (src == previous) {
      // The first line never gets here, because previous is still null, so there is a line above
      // to copy.
      std::memcpy(line, line - strides[0], static_cast<std::size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x) line[x] = luma[src[column[x]]];
    previous = src;
  }
  for (int y = 0; y < height / 2; ++y) {
    const std::uint8_t* top = source_row(2 * y);
    const std::uint8_t* bottom = source_row(2 * y + 1);
    std::uint8_t* cb = planes[1] + static_cast<std::ptrdiff_t>(y) * strides[1];
    std::uint8_t* cr = planes[2] + static_cast<std::ptrdiff_t>(y) * strides[2];
    for (int x = 0; x < width / 2; ++x) {
      const int l = column[2 * x], r = column[2 * x + 1];
      const int a = top[l], b = top[r], c = bottom[l], d = bottom[r];
      // The sum is 1024 times the mean, and 512 rounds it: four greys of 128 * 256 give 131584 /
      // 1024 = 128.
      cb[x] = static_cast<std::uint8_t>((cb256[a] + cb256[b] + cb256[c] + cb256[d] + 512) / 1024);
      cr[x] = static_cast<std::uint8_t>((cr256[a] + cr256[b] + cr256[c] + cr256[d] + 512) / 1024);
    }
  }
}

std::string video_size_problem(int width, int height) {
  if (width < 2 || height < 2 || width > 7680 || height > 5760)
    return "must be between 2x2 and 7680x5760";
  if (width % 2 || height % 2) return "both sides must be even";
  // Within a pixel of 4:3: |width - 4 height / 3| <= 1.
  if (std::abs(3 * width - 4 * height) > 3) return "must be 4:3 (for example 1280x960 or 640x480)";
  return {};
}

}  // namespace mode13
