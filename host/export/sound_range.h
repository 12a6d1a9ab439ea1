#pragma once
// Passes on only the sound of a part of the show: the samples [first, end) of the card's output.
#include <cstdint>

#include "platform/sound_output.h"

namespace mode13 {

class SoundRange final : public SoundOutput {
 public:
  SoundRange(SoundOutput& target, std::int64_t first, std::int64_t end)
      : target_(target), first_(first), end_(end) {}

  void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) override;

 private:
  SoundOutput& target_;
  std::int64_t first_;
  std::int64_t end_;
  std::int64_t seen_ = 0;  // samples the card has produced so far
};

}  // namespace mode13
