#include "scenes2d/picture_reveal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "scene_fixtures.h"

namespace mode13 {
namespace {

using test::pixel;

// The fixture picture's pixel at column x, row y: different along both axes, never 0.
std::uint8_t picture_pixel(int x, int y) {
  return static_cast<std::uint8_t>((x + 3 * y) % 251 + 1);
}

const std::vector<std::uint8_t>& picture_fixture() {
  static const auto picture = [] {
    std::vector<std::uint8_t> p(PicturePixelBytes + PicturePaletteBytes);
    for (int x = 0; x < ScreenWidth; ++x) {
      for (int y = 0; y < ScreenHeight; ++y) {
        p[static_cast<std::size_t>(ScreenHeight * x + y)] = picture_pixel(x, y);
      }
    }
    for (std::size_t i = 0; i < PicturePaletteBytes; ++i) {
      p[PicturePixelBytes + i] = static_cast<std::uint8_t>((i * 5) % 64);
    }
    return p;
  }();
  return picture;
}

PictureImageData picture() { return PictureImageData{picture_fixture().data(), 64768}; }

// What a reveal frame of width w shows at (x, y): even rows the picture's rightmost w pixels at
// the left edge, odd rows its leftmost w pixels at the right edge, blank elsewhere.
std::uint8_t revealed(int w, int x, int y) {
  if (y % 2 == 0) return x < w ? picture_pixel(ScreenWidth - w + x, y) : 0;
  return x >= ScreenWidth - w ? picture_pixel(x - (ScreenWidth - w), y) : 0;
}

TEST(PictureReveal, SlidesTheInterlacedRowsInAndHolds) {
  Machine machine{MachineConfig{}};
  set_video_mode(machine.vga, 0x13);
  auto buffers = std::make_unique<FrameBuffers>();
  buffers->back_buffer.fill(77);
  std::vector<int> wrong_frames;
  bool blank_under_picture_palette = false;
  Frame width4{}, width160{};
  const std::uint64_t taken = test::frames_taken(machine, [&] {
    test::FrameWatcher watcher(machine, [&](std::uint64_t n, const VgaStandIn& vga) {
      const auto& s = vga.screen();
      if (n == 1) {
        blank_under_picture_palette =
            std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0; }) &&
            std::equal(vga.palette().begin(), vga.palette().end(),
                       picture_fixture().begin() + PicturePixelBytes);
      }
      // Frame k + 1 shows the reveal step of width 4 k; from frame 81 on the whole picture.
      const int w = n <= 81 ? 4 * static_cast<int>(n - 1) : 320;
      if (n == 2) width4 = s;
      if (n == 41) width160 = s;
      for (int y = 0; y < ScreenHeight && n > 1; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
          if (pixel(s, x, y) != revealed(w, x, y)) {
            wrong_frames.push_back(static_cast<int>(n));
            y = ScreenHeight;
            break;
          }
        }
      }
    });
    picture_reveal_scene(machine.vga, *buffers, picture());
  });
  EXPECT_EQ(taken, 280u);
  EXPECT_TRUE(blank_under_picture_palette);
  EXPECT_TRUE(wrong_frames.empty()) << "first wrong frame " << wrong_frames.front();

  // The first frame: picture columns 316..319 at the left of even rows, 0..3 at the right of odd.
  for (int y : {0, 1, 198, 199}) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const bool even = y % 2 == 0;
      const std::uint8_t want = even ? (x < 4 ? picture_pixel(316 + x, y) : 0)
                                     : (x >= 316 ? picture_pixel(x - 316, y) : 0);
      ASSERT_EQ(pixel(width4, x, y), want) << x << "," << y;
    }
  }
  // Width 160: the picture's halves swapped between even and odd rows.
  for (int x = 0; x < 160; ++x) {
    EXPECT_EQ(pixel(width160, x, 100), picture_pixel(160 + x, 100));
    EXPECT_EQ(pixel(width160, 160 + x, 101), picture_pixel(x, 101));
  }

  // The end: the screen equals BackBuffer, which holds the picture in row order.
  EXPECT_EQ(machine.vga.screen(), buffers->back_buffer);
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      ASSERT_EQ(pixel(buffers->back_buffer, x, y), picture_pixel(x, y)) << x << "," << y;
    }
  }
}

TEST(RevealStep, AWidthBeyondTheFrameShowsTheWholeRows) {
  Machine machine{MachineConfig{}};
  auto buffers = std::make_unique<FrameBuffers>();
  transpose_picture(*buffers, picture());
  reveal_step(*buffers, machine.vga, 400);
  EXPECT_EQ(machine.vga.screen(), buffers->back_buffer);
}

}  // namespace
}  // namespace mode13
