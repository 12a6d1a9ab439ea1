#pragma once
// Encodes the show as a video file with its sound, or as an animated image without: each frame once
// at the retrace rate as an exact rational time base (or, at a frame rate asked for, the frame
// shown at each output instant), scaled to a 4:3 size, and the card's samples from the start of the
// first frame. Written through FFmpeg's libraries into a file the caller has already made.
#include <cstdint>
#include <memory>
#include <string>

#include "host/png_frame.h"
#include "platform/sound_output.h"

namespace mode13 {

// How pictures reach the encoder.
enum class PictureKind {
  Yuv420,      // sharp scaling, BT.709 studio-range 4:2:0 (lossy video)
  Rgb,         // sharp scaling, 8-bit RGB (lossless video)
  Palette,     // nearest neighbour, the frame's own palette and indices (GIF)
  RgbNearest,  // nearest neighbour, 8-bit RGB: exactly the palette's colours (APNG)
};

// A container and the encoders that go into it.
struct VideoFormat {
  const char* muxer;          // FFmpeg's name of the container
  const char* video_encoder;  // FFmpeg's name of the encoder
  const char* video_codec;    // the codec, for messages
  const char* audio_encoder;  // null for an animated image, which has no sound
  const char* audio_codec;
  PictureKind picture = PictureKind::Yuv420;
  // Units a second of the container's frame times where it has its own (GIF: 1/100 s; APNG: a
  // fraction whose parts fit in 16 bits), 0 where the exact rate itself is the time base.
  int clock = 0;
  int default_fps = 0;  // the frame rate without --fps; 0: the show's own
};

// The format for a lower-case extension with its dot (".mp4", ".mkv", ".webm", ".gif", ".apng"),
// and with `lossless` the lossless Matroska; null for others.
const VideoFormat* video_format_for_extension(const std::string& extension, bool lossless = false);
inline bool is_animated_image(const VideoFormat& format) { return format.audio_encoder == nullptr; }

// The extensions --export takes, for messages: ".wav, .mp4, .mkv, .webm, .gif or .apng".
std::string export_extensions();

class VideoExport final : public SoundOutput {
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
  void expect_pictures(std::int64_t frames);
  // The next frame of the show (the first call is frame 1).
  void add_picture(const FrameImage& frame);
  // The show's sound, interleaved 16-bit stereo at `rate`.
  void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) override;
  // Drains the encoders and completes the file; returns false (with error()) if anything failed.
  bool finish();

  const std::string& error() const;
  std::int64_t pictures() const;         // the show's frames taken
  std::int64_t output_pictures() const;  // the file's frames

 private:
  struct Encoding;
  std::unique_ptr<Encoding> encoding_;
};

}  // namespace mode13
