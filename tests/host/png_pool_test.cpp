// Frame PNGs compressed by a pool of workers: every frame written whole and exactly, in frame
// order, so a frame that cannot be written leaves all before it and none after it.
#include "host/export/png_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/common/png_frame.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

FrameImage numbered_frame(int n) {
  FrameImage f;
  for (int i = 0; i < FrameBytes; ++i)
    f.pixels[i] = static_cast<std::uint8_t>((i / 97 + n * 31) % 256);
  for (int i = 0; i < 768; ++i) f.palette[i] = static_cast<std::uint8_t>((i + n) % 64);
  return f;
}

struct PngPool : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-png-pool-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(int n) const { return (dir / ("frame-" + std::to_string(n) + ".png")).string(); }
};

// Still pictures repeat a frame exactly; a frame that differs from the one before only in its
// palette, or in one pixel, is a new picture.
TEST_F(PngPool, EveryFrameComesBackExactlyRepeatsIncluded) {
  std::vector<FrameImage> frames;
  for (int n = 0; n < 24; ++n) {
    frames.push_back(numbered_frame(n));
    frames.push_back(frames.back());  // a repeat
    if (n % 3 == 0) frames.push_back(frames.back());
    FrameImage next = frames.back();
    if (n % 2) next.palette[767] ^= 1;
    else next.pixels[FrameBytes - 1] ^= 1;
    frames.push_back(next);
  }
  {
    FramePngPool pool(4);
    EXPECT_EQ(pool.workers(), 4u);
    for (std::size_t n = 0; n < frames.size(); ++n)
      ASSERT_TRUE(pool.add(path(static_cast<int>(n)), frames[n]));
    EXPECT_EQ(pool.finish(), "");
    EXPECT_EQ(pool.compressions(), 48u);  // each numbered frame and its changed copy
  }
  for (std::size_t n = 0; n < frames.size(); ++n) {
    FrameImage back;
    ASSERT_TRUE(read_frame_png(path(static_cast<int>(n)), back)) << n;
    EXPECT_EQ(back.pixels, frames[n].pixels) << n;
    EXPECT_EQ(back.palette, frames[n].palette) << n;
  }
}

TEST_F(PngPool, AFrameThatCannotBeWrittenStopsTheWritingThere) {
  constexpr int Frames = 80, Bad = 37;
  FramePngPool pool(6);
  bool refused = false;
  for (int n = 0; n < Frames && !refused; ++n) {
    const std::string p = n == Bad ? (dir / "no-such-folder" / "frame.png").string() : path(n);
    refused = !pool.add(p, numbered_frame(n));
  }
  const std::string failure = pool.finish();
  EXPECT_NE(failure.find("no-such-folder/frame.png: "), std::string::npos) << failure;
  for (int n = 0; n < Frames; ++n) EXPECT_EQ(fs::exists(path(n)), n < Bad) << n;
  EXPECT_FALSE(pool.add(path(Frames), numbered_frame(0)));  // nothing more once a frame failed
}

TEST_F(PngPool, AnAbandonedPoolEndsWithoutWritingTheRest) {
  {
    FramePngPool pool(2);
    for (int n = 0; n < 40; ++n) ASSERT_TRUE(pool.add(path(n), numbered_frame(n)));
  }  // a stopped run: the destructor neither waits for all of them nor leaves a thread behind
  for (int n = 0; n < 40; ++n) {
    FrameImage back;
    if (fs::exists(path(n))) {
      EXPECT_TRUE(read_frame_png(path(n), back)) << "frame " << n << " is not whole";
    }
  }
}

}  // namespace
}  // namespace mode13
