#pragma once
// A run's sound kept as it comes, up to a length: how the show's sound is made again without some
// of its channels, beside the recording that plays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sound_output.h"

namespace mode13 {

class SoundCollector final : public SoundOutput {
 public:
  SoundCollector(std::vector<std::int16_t>& samples, std::size_t frames)
      : samples_(samples), room_(2 * frames) {
    samples_.reserve(room_);
  }
  void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) override {
    const std::size_t n = std::min(2 * frames, room_ - std::min(room_, samples_.size()));
    samples_.insert(samples_.end(), interleaved_stereo, interleaved_stereo + n);
  }
  // Whether the sound came whole.
  bool full() const { return samples_.size() == room_; }

 private:
  std::vector<std::int16_t>& samples_;
  std::size_t room_;
};

}  // namespace mode13
