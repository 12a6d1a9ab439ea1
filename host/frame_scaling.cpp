#include "host/frame_scaling.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace mode13 {

void scale_frame_rgb0(const FrameImage& frame, int width, int height, std::uint8_t* out, int stride) {
  std::array<std::uint32_t, 256> colour{};
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t rgb0[4] = {palette_component_to_8bit(frame.palette[3 * i]),
                                  palette_component_to_8bit(frame.palette[3 * i + 1]),
                                  palette_component_to_8bit(frame.palette[3 * i + 2]), 0};
    std::memcpy(&colour[i], rgb0, 4);
  }
  std::vector<int> column(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) column[x] = nearest_source(x, width, ScreenWidth);
  int previous_row = -1;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = out + static_cast<std::ptrdiff_t>(y) * stride;
    const int row = nearest_source(y, height, ScreenHeight);
    // Most output lines repeat the one above: copy it instead of looking the colours up again.
    if (row == previous_row) {
      std::memcpy(line, line - stride, static_cast<std::size_t>(width) * 4);
      continue;
    }
    const std::uint8_t* src = frame.pixels.data() + row * ScreenWidth;
    for (int x = 0; x < width; ++x) std::memcpy(line + 4 * x, &colour[src[column[x]]], 4);
    previous_row = row;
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
