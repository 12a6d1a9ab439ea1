#pragma once
// Writes the machine's sound as a 16-bit stereo PCM WAV file, up to an exact number of frames.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sound_output.h"

namespace mode13 {

class WavWriter final : public SoundOutput {
 public:
  // Opens `path` (an existing, empty file) for writing; error() is non-empty if that failed. Frames
  // past `frame_limit` are dropped, so the file ends exactly where the show's last frame ends.
  // `name` is the file the user asked for, for messages.
  WavWriter(const std::string& path, const std::string& name, std::uint32_t rate,
            std::int64_t frame_limit);
  ~WavWriter() override;

  void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) override;
  // Writes the header's sizes and closes; returns false (with error()) if anything failed.
  bool finish();

  const std::string& error() const { return error_; }
  std::int64_t frames_written() const { return frames_; }

 private:
  void fail(const char* what);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::uint32_t rate_;
  std::int64_t limit_;
  std::int64_t frames_ = 0;
  std::string error_;
};

}  // namespace mode13
