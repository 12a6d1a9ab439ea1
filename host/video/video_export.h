#pragma once
// Encodes the show as a video file with its sound, or as an animated image without: each frame once
// at the retrace rate as an exact rational time base (or, at a frame rate asked for, the frame
// shown at each output instant), scaled to a 4:3 size, and the card's samples from the start of the
// first frame. Written through FFmpeg's libraries into a file the caller has already made.
#include <cstdint>
#include <memory>
#include <string>

#include "host/common/frame_image.h"
#include "host/common/video_format.h"
#include "host/common/video_output.h"

namespace mode13 {

class VideoExport final : public VideoOutput {
 public:
  // Opens `path` (an existing file, truncated) and sets up the encoders; error() is non-empty if
  // that failed (no such encoder, an unwritable file). Sound frames past `sound_frame_limit` are
  // dropped, so the sound ends where the last frame ends. `name` is the file the user asked for.
  // `fps` other than 0 makes that many frames a second, each the show's frame at its instant.
  VideoExport(const std::string& path, const std::string& name, const VideoFormat& format,
              int width, int height, std::uint32_t rate, std::int64_t sound_frame_limit,
              int fps = 0);
  ~VideoExport() override;
  VideoExport(const VideoExport&) = delete;
  VideoExport& operator=(const VideoExport&) = delete;

  // How many of the show's frames will come, so an animated image's last frame lasts to the end.
  void expect_pictures(std::int64_t frames) override;
  // The next frame of the show (the first call is frame 1).
  void add_picture(const FrameImage& frame) override;
  // The show's sound, interleaved 16-bit stereo at `rate`.
  void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) override;
  // Drains the encoders and completes the file; returns false (with error()) if anything failed.
  bool finish() override;
  void abandon() override;

  const std::string& error() const override;
  std::int64_t pictures() const override;         // the show's frames taken
  std::int64_t output_pictures() const override;  // the file's frames

 private:
  struct Encoding;
  std::unique_ptr<Encoding> encoding_;
};

}  // namespace mode13
