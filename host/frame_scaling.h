#pragma once
// A frame as true colour at a video size: each output pixel takes the colour of the source pixel its
// centre falls in (nearest neighbour), so the 320 x 200 pixels stay sharp blocks at any size.
#include <cstdint>
#include <string>
#include <vector>

#include "host/png_frame.h"

namespace mode13 {

// The source column (or row) that output column (or row) `i` of `out` samples from `in` pixels.
constexpr int nearest_source(int i, int out, int in) {
  return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * in / (2 * static_cast<std::int64_t>(out)));
}

// Writes `width` x `height` pixels of 4 bytes (R, G, B, 0), rows `stride` bytes apart, each component
// the palette's 6-bit value widened as in the PNG frames.
void scale_frame_rgb0(const FrameImage& frame, int width, int height, std::uint8_t* out, int stride);

// Why `width` x `height` is no video size (empty when it is one): both even and positive, and 4:3
// within a pixel (the screen's 320 x 200 pixels are shown on a 4:3 display).
std::string video_size_problem(int width, int height);

}  // namespace mode13
