/*
 * Counts the frames it is given and forwards just each block's overlap with the range.
 */
#include "host/export/sound_range.h"

#include <algorithm>

namespace mode13 {

void SoundRange::write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) {
  const std::int64_t start = seen_;
  seen_ += static_cast<std::int64_t>(frames);
  // With range [100, 200), 64 frames starting at 80 become 44.
  const std::int64_t from = std::max(start, first_);
  const std::int64_t to = std::min(seen_, end_);
  if (from >= to) return;
  target_.write_frames(interleaved_stereo + 2 * (from - start),
                       static_cast<std::size_t>(to - from));
}

}  // namespace mode13
