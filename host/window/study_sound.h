#pragma once
// The show's sound made again without some of the music's channels, on a thread of its own, while
// the window plays on: a run of the player and the card alone (no scene drawn), whose muted voices
// move as ever and add nothing, so the rest sounds as in the show, on the same timeline.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "host/common/show_session.h"
#include "host/common/stop_request.h"

namespace mode13 {

class ChannelSoundMaker {
 public:
  using Sound = std::shared_ptr<const std::vector<std::int16_t>>;
  ~ChannelSoundMaker() { cancel(); }

  // Starts making the sound of `config`'s show without the channels of `muted` (bit c - 1 for
  // channel c), `sound_frames` stereo frames long; a sound being made is given up.
  void start(SessionConfig config, std::uint32_t muted, std::int64_t sound_frames);
  void cancel();
  // The sound once it is made (once; null when it could not be), with the channels it leaves out.
  std::optional<std::pair<Sound, std::uint32_t>> take();

 private:
  std::thread thread_;
  StopRequest stop_;
  std::atomic<bool> done_{false};
  std::shared_ptr<std::vector<std::int16_t>> made_;
  std::uint32_t muted_ = 0;
  bool failed_ = false;
};

}  // namespace mode13
