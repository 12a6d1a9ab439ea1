#pragma once
// The live window's sharp scaling on the processor, for windows without a graphics processor
// behind them: the same scaling as the exports' (ScaleAxis::sharp), done in packed 32-bit pixels
// with each source row scaled across once a frame and every output row either a copy of one such
// row or a blend of two, so a frame costs little more than writing the window's pixels once.
#include <cstdint>
#include <vector>

#include "host/common/frame_image.h"
#include "host/common/frame_scaling.h"

namespace mode13 {

class LiveScaler {
 public:
  LiveScaler(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  // The frame at width x height into 32-bit pixels of bytes blue, green, red, 255 (0xFFRRGGBB on a
  // little-endian machine), rows `stride` bytes apart.
  void draw(const FrameImage& frame, std::uint8_t* out, int stride);

 private:
  int width_;
  int height_;
  ScaleAxis columns_;
  ScaleAxis rows_;
  // A row across, left to right: `length` columns of source column `first`, or (weight not 0) one
  // column mixing `first` and `second`.
  struct AcrossRun {
    int first, second, weight, length;
  };
  std::vector<AcrossRun> across_runs_;
  std::vector<std::uint32_t> across_;  // each source row scaled across, one after the other
};

}  // namespace mode13
