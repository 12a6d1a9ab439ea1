// Scaling a frame to an export's size: sharp scaling keeps every source pixel the same size at any
// size, nearest neighbour keeps the palette's colours, and both reach the encoders' layouts.
#include "host/common/frame_scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mode13 {
namespace {

// Diagonal stripes over the whole palette.
FrameImage stripes() {
  FrameImage f;
  for (int i = 0; i < FrameBytes; ++i)
    f.pixels[i] = static_cast<std::uint8_t>((i % ScreenWidth + i / ScreenWidth) % 256);
  for (int i = 0; i < 768; ++i) f.palette[i] = static_cast<std::uint8_t>((i * 5) % 64);
  return f;
}

TEST(FrameScaling, StudioRangeColoursOfThePalette) {
  // BT.709 studio range: black, white, the primaries.
  struct Colour {
    std::uint8_t r, g, b;
    int y, cb, cr;
  } colours[] = {{0, 0, 0, 16, 128, 128},
                 {63, 63, 63, 235, 128, 128},
                 {63, 0, 0, 63, 102, 240},
                 {0, 63, 0, 173, 42, 26},
                 {0, 0, 63, 32, 240, 118}};
  for (const Colour& c : colours) {
    const StudioYuv v = studio_yuv_709(c.r, c.g, c.b);
    EXPECT_EQ(std::lround(v.y), c.y);
    EXPECT_EQ(std::lround(v.cb), c.cb);
    EXPECT_EQ(std::lround(v.cr), c.cr);
  }
}

TEST(FrameScaling, SharpScalingGivesEverySourceRowAndColumnTheSameShare) {
  struct Case {
    int w, h;
    bool exact;
  } cases[] = {{1600, 1200, true}, {3200, 2400, true},  {1280, 960, false}, {640, 480, false},
               {320, 240, false},  {1920, 1440, false}, {2560, 1920, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    for (const auto& [out, in] : {std::pair{c.w, ScreenWidth}, std::pair{c.h, ScreenHeight}}) {
      const ScaleAxis a = ScaleAxis::sharp(out, in);
      // How much of the output each source pixel fills: out / in for every one but the two at the
      // edges, within a quarter of an output pixel (nearest neighbour misses by 0.6 to 0.8 at these
      // sizes).
      std::vector<double> share(static_cast<std::size_t>(in));
      for (int i = 0; i < out; ++i) {
        ASSERT_TRUE(a.second[i] == a.first[i] || a.second[i] == a.first[i] + 1) << i;
        share[a.first[i]] += (256 - a.weight[i]) / 256.0;
        share[a.second[i]] += a.weight[i] / 256.0;
      }
      const double even = static_cast<double>(out) / in;
      for (int s = 1; s + 1 < in; ++s) ASSERT_NEAR(share[s], even, 0.25) << "source pixel " << s;
      // Only the seams blend: between two source pixels at most one output pixel mixes them.
      for (int i = 1; i < out; ++i) {
        if (a.weight[i] && a.weight[i - 1]) {
          ASSERT_NE(a.first[i], a.first[i - 1]) << i;
        }
      }
    }
    EXPECT_EQ(FrameScaler(c.w, c.h, FrameScaler::Method::Sharp).exact(), c.exact);
  }
  EXPECT_EQ(exact_video_sizes(), "1600x1200, 3200x2400, 4800x3600, 6400x4800");
}

TEST(FrameScaling, ExactSizesAndNearestNeighbourKeepThePalettesColours) {
  const FrameImage f = stripes();
  struct Case {
    int w, h;
    FrameScaler::Method method;
  } cases[] = {{1600, 1200, FrameScaler::Method::Sharp},
               {320, 240, FrameScaler::Method::Nearest},
               {640, 480, FrameScaler::Method::Nearest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const FrameScaler scaler(c.w, c.h, c.method);
    ASSERT_TRUE(scaler.exact());
    // Rows wider than the picture, as FFmpeg's frames have.
    const int stride = 4 * c.w + 12;
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(stride) * c.h), rgb(indices.size()),
        bgr0(indices.size());
    scaler.indices(f, indices.data(), stride);
    scaler.colours(f, rgb.data(), stride, PixelLayout::Rgb24);
    scaler.colours(f, bgr0.data(), stride, PixelLayout::Bgr0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const int index = f.pixels[nearest_source(y, c.h, ScreenHeight) * ScreenWidth +
                                   nearest_source(x, c.w, ScreenWidth)];
        ASSERT_EQ(indices[y * stride + x], index) << x << "," << y;
        for (int k = 0; k < 3; ++k) {
          const std::uint8_t v = palette_component_to_8bit(f.palette[3 * index + k]);
          ASSERT_EQ(rgb[y * stride + 3 * x + k], v) << x << "," << y;
          ASSERT_EQ(bgr0[y * stride + 4 * x + 2 - k], v) << x << "," << y;
        }
        ASSERT_EQ(bgr0[y * stride + 4 * x + 3], 0);
      }
  }
}

TEST(FrameScaling, SeamsBlendTheirTwoNeighboursAndYuvFollowsTheColours) {
  // Left half black, right half white, top half black, bottom half white: one seam each way.
  FrameImage f;
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      f.pixels[y * ScreenWidth + x] = (x >= 160) || (y >= 100) ? 1 : 0;
  f.palette[3] = f.palette[4] = f.palette[5] = 63;
  for (const auto& [w, h] : {std::pair{1280, 960}, std::pair{640, 480}, std::pair{1920, 1440}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const FrameScaler scaler(w, h, FrameScaler::Method::Sharp);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    scaler.colours(f, rgb.data(), 3 * w, PixelLayout::Rgb24);
    // Along the top row: black, at most one grey, then white.
    int greys = 0;
    for (int x = 0; x < w; ++x) {
      const int v = rgb[3 * x];
      EXPECT_TRUE(v == 0 || v == 255 || ++greys == 1) << x << ": " << v;
      if (x) {
        EXPECT_GE(v, rgb[3 * (x - 1)]) << x;
      }
    }
    greys = 0;
    for (int y = 0; y < h; ++y) {
      const int v = rgb[3 * static_cast<std::size_t>(w) * y];
      EXPECT_TRUE(v == 0 || v == 255 || ++greys == 1) << y << ": " << v;
    }
    // The blended frame's luma: 16 for black, 235 for white, the grey between.
    const int strides[3] = {w + 32, w / 2 + 16, w / 2 + 16};
    std::vector<std::uint8_t> yp(static_cast<std::size_t>(strides[0]) * h),
        cb(static_cast<std::size_t>(strides[1]) * h / 2), cr(cb.size());
    std::uint8_t* const planes[3] = {yp.data(), cb.data(), cr.data()};
    scaler.yuv420(f, planes, strides);
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 5) {
        const int v = rgb[3 * (static_cast<std::size_t>(w) * y + x)];
        ASSERT_NEAR(yp[y * strides[0] + x], 16 + 219.0 * v / 255, 0.51) << x << "," << y;
      }
    for (int y = 0; y < h / 2; y += 7)
      for (int x = 0; x < w / 2; x += 5) {
        ASSERT_NEAR(cb[y * strides[1] + x], 128, 1) << x << "," << y;
        ASSERT_NEAR(cr[y * strides[2] + x], 128, 1) << x << "," << y;
      }
  }
}

TEST(FrameScaling, ExactYuvIsEachPixelsPaletteColourWithChromaAveraged) {
  const FrameImage f = stripes();
  const int w = 1600, h = 1200;
  const int strides[3] = {w + 32, w / 2 + 16, w / 2 + 16};
  std::vector<std::uint8_t> yp(static_cast<std::size_t>(strides[0]) * h),
      cb(static_cast<std::size_t>(strides[1]) * h / 2), cr(cb.size());
  std::uint8_t* const planes[3] = {yp.data(), cb.data(), cr.data()};
  FrameScaler(w, h, FrameScaler::Method::Sharp).yuv420(f, planes, strides);
  const auto colour_at = [&](int x, int y) {
    const int index = f.pixels[(y / 6) * ScreenWidth + x / 5];
    return studio_yuv_709(f.palette[3 * index], f.palette[3 * index + 1], f.palette[3 * index + 2]);
  };
  for (int y = 0; y < h; y += 3)
    for (int x = 0; x < w; x += 7)
      ASSERT_EQ(yp[y * strides[0] + x], std::lround(colour_at(x, y).y)) << x << "," << y;
  for (int y = 0; y < h / 2; y += 3)
    for (int x = 0; x < w / 2; x += 7) {
      double u = 0, v = 0;
      for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        u += colour_at(2 * x + dx, 2 * y + dy).cb / 4;
        v += colour_at(2 * x + dx, 2 * y + dy).cr / 4;
      }
      ASSERT_NEAR(cb[y * strides[1] + x], u, 0.51) << x << "," << y;
      ASSERT_NEAR(cr[y * strides[2] + x], v, 0.51) << x << "," << y;
    }
}

}  // namespace
}  // namespace mode13
