#pragma once
// A frame at an export's size. Sharp scaling: each axis is first scaled up by the smallest whole
// factor that reaches the size (nearest neighbour, every source pixel the same number of pixels),
// then linearly down to the size asked for, so no size shows rows or columns of two heights in
// turn; only the output pixel that falls across a seam between two source pixels is blended. At a
// whole multiple of 320 x 200 that fits 4:3 (1600 x 1200, 3200 x 2400, ...) the linear step does
// nothing and every output pixel is one source pixel's colour. Nearest-neighbour scaling (for
// animated images, which keep the palette's colours) is also offered.
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/frame_image.h"

namespace mode13 {

// The source column (or row) that output column (or row) `i` of `out` samples from `in` pixels.
constexpr int nearest_source(int i, int out, int in) {
  return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * in /
                          (2 * static_cast<std::int64_t>(out)));
}

// One axis of a scaling: output pixel i mixes source pixels first[i] and second[i], second[i] with
// weight[i] / 256 of the whole.
struct ScaleAxis {
  std::vector<int> first;
  std::vector<int> second;
  std::vector<int> weight;

  static ScaleAxis sharp(int out, int in);
  static ScaleAxis nearest(int out, int in);
  bool blends() const;  // whether any output pixel mixes two source pixels
};

// The byte order of a packed true-colour pixel.
enum class PixelLayout { Rgb24, Bgr0, Bgra };

// A palette colour (6-bit components widened as in the PNG frames) in BT.709 studio range:
// Y 16..235, Cb and Cr 16..240, unrounded so blocks of them can be averaged.
struct StudioYuv {
  double y, cb, cr;
};
StudioYuv studio_yuv_709(std::uint8_t r6, std::uint8_t g6, std::uint8_t b6);

class FrameScaler {
 public:
  enum class Method { Sharp, Nearest };
  FrameScaler(int width, int height, Method method);

  int width() const { return width_; }
  int height() const { return height_; }
  // Whether every output pixel is one source pixel (no blending): indices() needs it.
  bool exact() const { return !columns_.blends() && !rows_.blends(); }

  // Palette indices, one byte a pixel (only when exact()).
  void indices(const FrameImage& frame, std::uint8_t* out, int stride) const;
  // True colour in 8-bit components, the palette widened as in the PNG frames.
  void colours(const FrameImage& frame, std::uint8_t* out, int stride, PixelLayout layout) const;
  // 8-bit 4:2:0 planes Y, Cb, Cr (width and height even); each chroma sample is the mean of the
  // four pixels it covers.
  void yuv420(const FrameImage& frame, std::uint8_t* const planes[3], const int strides[3]) const;

 private:
  int width_;
  int height_;
  ScaleAxis columns_;
  ScaleAxis rows_;
};

// The sizes, in "WxH" words, at which sharp scaling is exact (whole multiples of 320 x 200 at 4:3).
std::string exact_video_sizes();

// Why `width` x `height` is no video size (empty when it is one): both even and positive, and 4:3
// within a pixel (the screen's 320 x 200 pixels are shown on a 4:3 display).
std::string video_size_problem(int width, int height);

}  // namespace mode13
