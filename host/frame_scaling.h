#pragma once
// A frame at a video size: each output pixel takes the colour of the source pixel its centre falls
// in (nearest neighbour), so the 320 x 200 pixels stay sharp blocks at any size.
#include <cstdint>
#include <string>

#include "host/png_frame.h"

namespace mode13 {

// The source column (or row) that output column (or row) `i` of `out` samples from `in` pixels.
constexpr int nearest_source(int i, int out, int in) {
  return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * in / (2 * static_cast<std::int64_t>(out)));
}

// A palette colour (6-bit components widened as in the PNG frames) in BT.709 studio range: Y 16..235,
// Cb and Cr 16..240, unrounded so blocks of them can be averaged.
struct StudioYuv {
  double y, cb, cr;
};
StudioYuv studio_yuv_709(std::uint8_t r6, std::uint8_t g6, std::uint8_t b6);

// Writes the frame scaled to `width` x `height` (both even) as 8-bit 4:2:0 planes Y, Cb, Cr with
// the given strides; each chroma sample is the mean of the four pixels it covers.
void scale_frame_yuv420(const FrameImage& frame, int width, int height, std::uint8_t* const planes[3],
                        const int strides[3]);

// Why `width` x `height` is no video size (empty when it is one): both even and positive, and 4:3
// within a pixel (the screen's 320 x 200 pixels are shown on a 4:3 display).
std::string video_size_problem(int width, int height);

}  // namespace mode13
