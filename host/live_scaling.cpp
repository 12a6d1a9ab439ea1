/*
 * Scales a frame in two passes: each source row is stretched to the output width into across_,
 * then each output row is copied or blended from those rows. The axis tables made in the
 * constructor fix the output size. draw() overwrites across_, so one scaler must not draw on two
 * threads at once.
 */
#include "host/live_scaling.h"

#include <cstring>

namespace mode13 {

namespace {

// a and b mixed, b with weight w / 256; the components in place, the fourth byte 255.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  // Red and blue share one multiplication: each reaches at most 255 * 256 + 128 = 65408, below
  // 65536, so neither carries into its neighbour. The added 128 rounds: 0 and 255 at w = 128 give
  // 128.
  const std::uint32_t rb = ((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8 & 0xFF00FFu;
  const std::uint32_t g = ((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8 & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

}  // namespace

LiveScaler::LiveScaler(int width, int height)
    : width_(width),
      height_(height),
      columns_(ScaleAxis::sharp(width, ScreenWidth)),
      rows_(ScaleAxis::sharp(height, ScreenHeight)),
      across_(static_cast<std::size_t>(width) * ScreenHeight) {}

void LiveScaler::draw(const FrameImage& frame, std::uint8_t* out, int stride) {
  std::uint32_t colour[256];
  for (int i = 0; i < 256; ++i)
    colour[i] = 0xFF000000u | std::uint32_t{palette_component_to_8bit(frame.palette[3 * i])} << 16 |
                std::uint32_t{palette_component_to_8bit(frame.palette[3 * i + 1])} << 8 |
                palette_component_to_8bit(frame.palette[3 * i + 2]);
  const auto w = static_cast<std::size_t>(width_);
  for (int y = 0; y < ScreenHeight; ++y) {
    const std::uint8_t* src = frame.pixels.data() + y * ScreenWidth;
    std::uint32_t* line = across_.data() + w * y;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t a = colour[src[columns_.first[x]]];
      const int k = columns_.weight[x];
      // At weight 0 the first colour is taken as it is, and the second index is not read.
      line[x] = k ? mix(a, colour[src[columns_.second[x]]], static_cast<std::uint32_t>(k)) : a;
    }
  }
  for (int y = 0; y < height_; ++y) {
    // stride counts bytes, so the offset is applied before the cast to 32-bit pixels.
    auto* line = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint32_t* top = across_.data() + w * static_cast<std::size_t>(rows_.first[y]);
    const int k = rows_.weight[y];
    if (!k) {
      std::memcpy(line, top, 4 * w);
      continue;
    }
    const std::uint32_t* bottom = across_.data() + w * static_cast<std::size_t>(rows_.second[y]);
    for (std::size_t x = 0; x < w; ++x)
      line[x] = mix(top[x], bottom[x], static_cast<std::uint32_t>(k));
  }
}

}  // namespace mode13
