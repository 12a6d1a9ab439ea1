#pragma once
// The show as a frontend's core plays it: one call a frame, each giving that frame's picture and
// exactly the sound an export writes for it. The whole show is recorded into memory when it is
// loaded (it renders far faster than it plays), so pausing, seeking, loading a state or rewinding
// is a read of the recording, and a moment of the show is no more than its frame number.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/live_player.h"
#include "app/show_recording.h"

namespace mode13 {

// The buttons of the frontend's pad the core answers to.
enum PadButton : std::uint32_t {
  PadStart = 1u << 0,   // pause and play on
  PadSelect = 1u << 1,  // loop on and off
  PadLeft = 1u << 2,    // 5 s back
  PadRight = 1u << 3,   // 5 s on
  PadL = 1u << 4,       // the previous scene (the start of this one, well into it)
  PadR = 1u << 5,       // the next scene
};

struct CoreSettings {
  bool card_filter = true;  // the card's analogue output stage
  int volume = 100;         // percent, 0..100
};

// Where the show stands: everything a frame's call changes, so that a state restored plays on
// exactly as the original did (a frontend running ahead restores one every frame).
struct CoreMoment {
  std::uint64_t frame = 1;  // the frame the next call shows
  bool paused = false;
  bool loop = true;        // at the end, on from frame 1
  bool ended = false;      // played to the end with loop off: the last frame stays
  std::uint32_t held = 0;  // the pad's buttons held at the last call, so a press acts once
  CoreSettings settings;
};

// A frame as the frontend takes it: 32-bit pixels 0x00RRGGBB, row after row, and its sound.
struct CoreFrame {
  std::uint64_t frame = 0;                // the show's frame shown
  const std::uint32_t* pixels = nullptr;  // ScreenWidth x ScreenHeight
  const std::int16_t* sound = nullptr;    // interleaved stereo
  std::size_t sound_frames = 0;
};

class ShowCore {
 public:
  static constexpr std::uint32_t SampleRate = 48000;
  // Bytes of a stored moment (serialize, unserialize).
  static constexpr std::size_t MomentBytes = 16;

  // The show with its own module (`module_path` empty) or with the module file named; the
  // temporary copy of the show's own module is made in `temp_directory`.
  ShowCore(std::string module_path, std::string temp_directory, CoreSettings settings);
  ShowCore(const ShowCore&) = delete;
  ShowCore& operator=(const ShowCore&) = delete;

  // Why the module cannot be played at all (it could not be opened, or nothing could be read
  // from it), or empty when the show plays.
  const std::string& refusal() const { return refusal_; }

  // One call of the frontend: the buttons held now act on the moment (each on its press), then
  // the frame the moment names is shown and, unless paused or ended, the moment moves on. Valid
  // until the next call.
  CoreFrame run_frame(std::uint32_t buttons_held);

  // A setting the frontend's options menu changed: from the next frame on.
  void change_settings(const CoreSettings& settings);
  CoreMoment moment() const;

  void restart();  // back to frame 1, playing

  // The moment as bytes (MomentBytes), and back; unserialize refuses what it did not write.
  std::array<std::uint8_t, MomentBytes> serialize() const;
  bool unserialize(std::span<const std::uint8_t> bytes);

  // What a press just did, for the frontend to show; empty when nothing is to be said.
  const std::string& notice() const { return notice_; }

 private:
  // The recording with the card filter `on` or not, made the first time it is asked for.
  const ShowRecording& recording(bool card_filter);
  // Plays on from `m`, in the recording of its card filter.
  void take_moment(const CoreMoment& m);
  void press(std::uint32_t buttons);
  // After the last frame with loop on, the first.
  void loop_at_the_end();

  std::string module_path_;
  std::string temp_directory_;
  std::string refusal_;
  std::array<std::unique_ptr<ShowRecording>, 2> recordings_;  // by card filter: off, on
  const ShowRecording* recording_ = nullptr;  // the one playing, and so the card filter in use
  std::unique_ptr<LivePlayer> player_;        // where in it, paused, loop, volume
  std::unique_ptr<FrameReader> reader_;
  std::uint32_t held_ = 0;
  std::vector<std::uint32_t> pixels_;
  std::uint64_t pixels_frame_ = 0;  // the frame in pixels_, 0: none
  std::vector<std::int16_t> sound_;
  std::string notice_;
};

}  // namespace mode13
