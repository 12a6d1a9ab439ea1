#include "host/common/video_format.h"

namespace mode13 {

namespace {

constexpr VideoFormat Mp4{"mp4", "libx264", "H.264", "aac", "AAC"};
constexpr VideoFormat Mkv{"matroska", "libx264", "H.264", "aac", "AAC"};
constexpr VideoFormat WebM{"webm", "libvpx-vp9", "VP9", "libopus", "Opus"};
constexpr VideoFormat LosslessMkv{"matroska", "ffv1", "FFV1", "flac", "FLAC", PictureKind::Rgb};
// GIF counts centiseconds, and players hold a frame of less than 2 for 10: 50 frames a second at
// most.
constexpr VideoFormat Gif{"gif", "gif", "GIF", nullptr, nullptr, PictureKind::Palette, 100, 50};
// APNG's delays are fractions of 16-bit parts: in 1/25175 s five frames last exactly 1796 units.
constexpr VideoFormat Apng{"apng", "apng", "APNG", nullptr, nullptr, PictureKind::RgbNearest,
                           25175};

}  // namespace

const VideoFormat* video_format_for_extension(const std::string& extension, bool lossless) {
  if (lossless) return extension == ".mkv" ? &LosslessMkv : nullptr;
  if (extension == ".mp4") return &Mp4;
  if (extension == ".mkv") return &Mkv;
  if (extension == ".webm") return &WebM;
  if (extension == ".gif") return &Gif;
  if (extension == ".apng") return &Apng;
  return nullptr;
}

std::string export_extensions() { return ".wav, .mp4, .mkv, .webm, .gif or .apng"; }

}  // namespace mode13
