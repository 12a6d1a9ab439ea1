// A video export's frames pass through scaling threads and an encoding thread of their own: each
// picture must come out in its place, a frame that repeats the one before as that picture again,
// and a frame that differs from the one before only in its palette as a new picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/frame_scaling.h"
#include "host/video/video_export.h"
#include "platform/machine_clock.h"
#include "program_run.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

FrameImage numbered_frame(int n) {
  FrameImage f;
  for (int i = 0; i < FrameBytes; ++i)
    f.pixels[i] =
        static_cast<std::uint8_t>((i % ScreenWidth / (n + 3) + i / ScreenWidth + n) % 256);
  for (int i = 0; i < 768; ++i) f.palette[i] = static_cast<std::uint8_t>((i * 7 + n * 5) % 64);
  return f;
}

TEST(ExportPipeline, LosslessPicturesAreTheFramesInOrderRepeatsIncluded) {
  // Runs of repeats, palette-only changes and new frames, enough of them to fill the pipeline.
  std::vector<FrameImage> frames;
  for (int n = 0; frames.size() < 60; ++n) {
    frames.push_back(numbered_frame(n));
    for (int k = 0; k < n % 4; ++k) frames.push_back(frames.back());
    FrameImage faded = frames.back();
    for (std::uint8_t& v : faded.palette) v = static_cast<std::uint8_t>(v / 2);
    frames.push_back(faded);
  }
  const int count = static_cast<int>(frames.size());
  const fs::path dir =
      fs::temp_directory_path() / ("mode13-pipeline-" + std::to_string(::getpid()));
  fs::create_directories(dir / "tmp");
  const fs::path file = dir / "part.mkv";
  std::ofstream(file).close();
  constexpr int W = 320, H = 240;  // rows blended, columns not
  {
    const std::int64_t samples = units_before(MachineClock::retrace_start(count), 48000);
    VideoExport e(file.string(), "part.mkv", *video_format_for_extension(".mkv", true), W, H, 48000,
                  samples);
    ASSERT_EQ(e.error(), "");
    e.expect_pictures(count);
    std::int64_t written = 0;
    for (int n = 1; n <= count; ++n) {
      const std::int64_t until = units_before(MachineClock::retrace_start(n), 48000);
      const std::vector<std::int16_t> silence(static_cast<std::size_t>(2 * (until - written)));
      e.write_frames(silence.data(), static_cast<std::size_t>(until - written));
      written = until;
      e.add_picture(frames[static_cast<std::size_t>(n - 1)]);
    }
    ASSERT_TRUE(e.finish()) << e.error();
    EXPECT_EQ(e.output_pictures(), count);
  }
  testing::RunSettings ffmpeg;
  ffmpeg.program = "ffmpeg";
  const testing::Outcome r =
      testing::run_program({"-v", "error", "-i", file.string(), "-map", "0:v", "-f", "rawvideo",
                            "-pix_fmt", "rgb24", "-"},
                           dir / "tmp", ffmpeg);
  fs::remove_all(dir);
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  const std::size_t bytes = 3 * W * H;
  ASSERT_EQ(r.out.size(), bytes * static_cast<std::size_t>(count));
  const FrameScaler scaler(W, H, FrameScaler::Method::Sharp);
  std::vector<std::uint8_t> want(bytes);
  for (int i = 0; i < count; ++i) {
    scaler.colours(frames[static_cast<std::size_t>(i)], want.data(), 3 * W, PixelLayout::Rgb24);
    ASSERT_EQ(r.out.compare(bytes * i, bytes, reinterpret_cast<const char*>(want.data()), bytes), 0)
        << "picture " << i;
  }
}

}  // namespace
}  // namespace mode13
