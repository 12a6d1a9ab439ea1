#pragma once
// The live player's state: where in the recorded show it plays, paused or not, loop, volume. The
// sound device pulls the sound from the position on, and how far it has pulled is the clock the
// picture follows, so picture and sound stop, go on and jump together. Every seek lands on a
// frame's instant, so the picture is that frame and the sound from there is the export's from there
// on.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/key_table.h"
#include "app/show_recording.h"

namespace mode13 {

struct PlayerView {
  std::uint64_t frame = 1;    // the frame on screen
  std::int64_t position = 0;  // sound frames from time zero
  bool paused = false;
  bool muted = false;
  bool loop = false;
  bool ended = false;  // played to the end without loop, or the recording stopped short
  int volume = 100;    // percent
};

class LivePlayer {
 public:
  static constexpr int VolumeStep = 10;
  static constexpr int Unity = 65536;
  static constexpr int RampMilliseconds = 5;
  // Past this many frames into a scene, "previous scene" goes back to its start (about 2 s).
  static constexpr std::uint64_t SceneRestartFrames = 140;

  // Plays from frame `from` (1: the start) on.
  LivePlayer(const ShowRecording& recording, std::uint64_t from, bool loop);

  // Pause, resume, mute and volume changes fade over RampMilliseconds instead of taking effect on
  // the next sample (off by default: a front end whose samples must follow each change at once, as
  // a libretro core's, keeps them so).
  void ramp_changes(bool on) { ramps_ = on; }
  // Called on the sound device's thread whenever the sound it pulls moves the picture to another
  // frame, so the window draws only then. Set before the sound device starts.
  void on_frame_change(std::function<void()> changed) { frame_changed_ = std::move(changed); }
  // The sound device's side: `frames` of sound from the position on, moving it on by as much;
  // silence while paused, and where the recording has not come yet (the position then waits).
  void fill_sound(std::int16_t* interleaved_stereo, std::size_t frames);
  // Without a sound device: the position moves as if `frames` had been played.
  void advance(std::size_t frames);
  // Acts on the seeks, pause, loop and volume; the window's own actions change nothing here.
  void apply(PlayerAction action);
  void seek_to_frame(std::uint64_t n);
  PlayerView view() const;
  // Plays `samples` (interleaved stereo from time zero, as long as the recording's sound) in place
  // of the recording's sound from the next sample on, at the same position: another sound of the
  // same show, such as one without some of its channels. Null plays the recording's own again.
  void use_sound(std::shared_ptr<const std::vector<std::int16_t>> samples);

 private:
  std::uint64_t frame_now() const;  // the frame the position shows, 1..length
  void play_on(std::int16_t* out, std::size_t frames);
  // The gain the sound is to have: the volume, none when muted, paused or ended (in 1/65536).
  int target_gain() const;
  // Scales `frames` by the gain, moving it a step a frame towards the target while they differ.
  void apply_gain(std::int16_t* out, std::size_t frames);
  // Up to `frames` of the sound played from sound frame `from` on; how many there were.
  std::size_t copy_sound(std::int64_t from, std::int16_t* out, std::size_t frames) const;

  const ShowRecording& recording_;
  mutable std::mutex mutex_;  // between the sound device's thread and the window's
  PlayerView state_;
  std::function<void()> frame_changed_;
  std::shared_ptr<const std::vector<std::int16_t>> other_sound_;
  // Pause, resume, mute and the volume ramp the gain over about 5 ms rather than cutting it: the
  // gain in 1/65536, the step a sound frame moves it by, and where a pause's fade plays from (the
  // position itself stays where the pause came).
  bool ramps_ = false;
  int gain_ = Unity;
  int gain_step_;
  std::int64_t fade_from_ = 0;
};

// A seek by seconds as whole frames of the show (5 s: 350 frames).
std::int64_t seconds_in_frames(std::int64_t seconds);

// The window's title: "mode13 - 0:31.4 / 0:49.5 - large mesh", then what differs from plain
// playing.
std::string player_title(const PlayerView& view, const ShowRecording& recording);
// What the window says on the picture after an action (the view as it stands after it): the new
// moment after a seek, step or scene jump, the volume, pause, mute or loop; "" for the actions it
// shows otherwise (fullscreen, help, the clock line, quitting).
std::string player_feedback(PlayerAction action, const PlayerView& view,
                            const ShowRecording& recording);
// The clock line the window keeps on the picture: "0:31.4 / 0:49.5  frame 2199 / 3466  large mesh".
std::string player_clock_line(const PlayerView& view, const ShowRecording& recording);
// What the study view says of the sound while channels are muted (bit c - 1 for channel c): "" for
// the show's own; `playing` the channels left out of the sound that plays, `wanted` those asked
// for.
std::string channel_sound_note(std::uint32_t wanted, std::uint32_t playing);
// The channels to leave out of the sound (bit c for channel c + 1, of `channels`) after a click on
// channel c + 1 with `muted` left out: it is left out, or brought back; `alone`, it plays alone,
// or, where it already does, all of them play again.
std::uint32_t muted_after_click(std::uint32_t muted, int c, int channels, bool alone);
// Seconds as m:ss.d, to the nearest tenth.
std::string clock_text(std::int64_t sound_frames, std::uint32_t rate);

}  // namespace mode13
