#pragma once
// Encodes the show as a video file with its sound: each frame once at the retrace rate as an exact
// rational time base, scaled nearest-neighbour to a 4:3 size, and the card's samples from the start
// of frame 1. Written through FFmpeg's libraries into a file the caller has already made.
#include <cstdint>
#include <memory>
#include <string>

#include "host/png_frame.h"
#include "platform/sound_output.h"

namespace mode13 {

// A container and the encoders that go into it.
struct VideoFormat {
  const char* muxer;          // FFmpeg's name of the container
  const char* video_encoder;  // FFmpeg's name of the encoder
  const char* video_codec;    // the codec, for messages
  const char* audio_encoder;
  const char* audio_codec;
};

// The format for a lower-case extension with its dot (".mp4", ".mkv", ".webm"); null for others.
const VideoFormat* video_format_for_extension(const std::string& extension);

class VideoExport final : public SoundOutput {
 public:
  // Opens `path` (an existing file, truncated) and sets up the encoders; error() is non-empty if
  // that failed (no such encoder, an unwritable file). Sound frames past `sound_frame_limit` are
  // dropped, so the sound ends where the last frame ends. `name` is the file the user asked for.
  VideoExport(const std::string& path, const std::string& name, const VideoFormat& format, int width,
              int height, std::uint32_t rate, std::int64_t sound_frame_limit);
  ~VideoExport() override;
  VideoExport(const VideoExport&) = delete;
  VideoExport& operator=(const VideoExport&) = delete;

  // The next frame of the show (the first call is frame 1).
  void add_picture(const FrameImage& frame);
  // The show's sound, interleaved 16-bit stereo at `rate`.
  void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) override;
  // Drains the encoders and completes the file; returns false (with error()) if anything failed.
  bool finish();

  const std::string& error() const;
  std::int64_t pictures() const;

 private:
  struct Encoding;
  std::unique_ptr<Encoding> encoding_;
};

}  // namespace mode13
