#pragma once
// The containers and encoders a video export can write, chosen by the file's extension. Plain
// data: the command line checks against it without loading the encoders.
#include <string>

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

}  // namespace mode13
