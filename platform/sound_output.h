#pragma once
// Where the machine's sound goes: 16-bit signed stereo frames, left then right, in time order.
#include <cstddef>
#include <cstdint>

namespace mode13 {

struct SoundOutput {
  virtual ~SoundOutput() = default;
  virtual void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) = 0;
};

}  // namespace mode13
