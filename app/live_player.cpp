/*
 * Moves a position through the recorded sound as the sound device pulls it, and takes the
 * picture's frame from that position. fill_sound and advance both go through play_on, which
 * copies, scales and counts the sound; apply turns key actions into state changes or a seek. They
 * share state_ under mutex_: the private helpers expect the caller to hold it, while seek_to_frame
 * locks for itself. The text functions further down work on a PlayerView that view copied out
 * under the lock.
 */
#include "app/live_player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/show_length.h"

namespace mode13 {

std::int64_t seconds_in_frames(std::int64_t seconds) {
  // Frames a second: the dot clock over the dots of a frame; rounded to the nearest, half away
  // from zero, alike both ways.
  const std::int64_t twice =
      2 * std::abs(seconds) * MachineClock::DotClock / MachineClock::DotsPerFrame;
  // The count so far is in half frames, cut to a whole number: 700 gives 701 / 2 = 350 frames, 701
  // gives 702 / 2 = 351.
  const std::int64_t frames = (twice + 1) / 2;
  return seconds < 0 ? -frames : frames;
}

// The step is a full ramp's gain over the sound frames in it: at a rate of 44100, 65536000 /
// 220500 = 297, so silence to full takes 221 frames. The lower limit of 1 keeps a ramp moving at
// very high rates. The recording is held by reference and must outlive the player. A from of 0
// skips the seek and starts at position 0.
LivePlayer::LivePlayer(const ShowRecording& recording, std::uint64_t from, bool loop)
    : recording_(recording),
      gain_step_(
          std::max<int>(1, static_cast<int>(Unity * std::int64_t{1000} /
                                            (std::int64_t{recording.rate()} * RampMilliseconds)))) {
  state_.loop = loop;
  if (from) seek_to_frame(from);
  state_.frame = frame_now();
}

std::uint64_t LivePlayer::frame_now() const {
  return std::min<std::uint64_t>(recording_.frame_heard_at(state_.position), recording_.length());
}

// Must not be called with mutex_ held, since it takes the lock itself. Frame 0 and frames past the
// end are brought into range, which needs a recording of at least one frame. Clearing ended lets
// play go on after a seek back from the end; paused stays as it was.
void LivePlayer::seek_to_frame(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  n = std::clamp<std::uint64_t>(n, 1, recording_.length());
  state_.position = recording_.first_sound_of(n);
  state_.frame = n;
  state_.ended = false;
}

// The lock keeps the exchange out of a running copy_sound, which reads the old vector through a
// raw pointer.
void LivePlayer::use_sound(std::shared_ptr<const std::vector<std::int16_t>> samples) {
  std::lock_guard lock(mutex_);
  other_sound_ = std::move(samples);
}

std::size_t LivePlayer::copy_sound(std::int64_t from, std::int16_t* out, std::size_t frames) const {
  if (!other_sound_) return recording_.copy_sound(from, out, frames);
  // As far as the recording has come, so that the picture's clock is the same either way.
  const std::int64_t there =
      std::min(recording_.sound_recorded(), static_cast<std::int64_t>(other_sound_->size() / 2));
  if (from < 0 || from >= there) return 0;
  // Counts are in sound frames of two samples: with 1000 there, from 900 and 512 asked, 100 frames
  // or 200 samples are copied.
  const std::size_t n = std::min(frames, static_cast<std::size_t>(there - from));
  const std::int16_t* start = other_sound_->data() + 2 * static_cast<std::size_t>(from);
  std::copy(start, start + 2 * n, out);
  return n;
}

// Fills the whole buffer, with silence where sound is lacking. A loop can wrap inside one buffer:
// with 100 frames left and 512 asked, 412 come from the start of the show.
void LivePlayer::play_on(std::int16_t* out, std::size_t frames) {
  while (frames) {
    if (state_.position >= recording_.sound_length()) {
      if (!state_.loop) {
        state_.ended = true;
        break;
      }
      state_.position = 0;
    }
    const std::size_t got = copy_sound(state_.position, out, frames);
    if (got == 0) {
      // The recording stopped short of here: nothing more will come.
      if (recording_.finished() && state_.position >= recording_.sound_recorded())
        state_.ended = true;
      break;
    }
    apply_gain(out, got);
    state_.position += static_cast<std::int64_t>(got);
    out += 2 * got;
    frames -= got;
  }
  // Here out points past the sound copied and frames counts what is still unfilled.
  std::fill(out, out + 2 * frames, std::int16_t{0});
  state_.frame = frame_now();
}

// Volume 100 gives exactly Unity, on which apply_gain relies to leave full-volume samples
// untouched; 70 gives 45875, cut from 45875.2.
int LivePlayer::target_gain() const {
  if (state_.muted || state_.paused || state_.ended) return 0;
  return state_.volume * Unity / 100;
}

void LivePlayer::apply_gain(std::int16_t* out, std::size_t frames) {
  const int target = target_gain();
  if (!ramps_) gain_ = target;
  std::size_t i = 0;
  for (; i < frames && gain_ != target; ++i) {
    // The min and max stop the last step exactly on the target, so the loop's test for equality
    // ends the ramp.
    gain_ = gain_ < target ? std::min(target, gain_ + gain_step_)
                           : std::max(target, gain_ - gain_step_);
    // The product just fits a 32-bit int: -32768 * 65536 is its lowest value, so Unity cannot be
    // raised without a wider type.
    for (int c = 0; c < 2; ++c)
      out[2 * i + c] = static_cast<std::int16_t>(out[2 * i + c] * gain_ / Unity);
  }
  // Past the ramp, exactly the volume asked for: the export's samples themselves at 100 %.
  if (gain_ == Unity) return;
  // The percentage is used rather than gain_ because the gain is already rounded down: at 70 %, a
  // sample of 1000 gives 700 this way but 699 through 45875 / 65536.
  const int percent = target == 0 ? 0 : state_.volume;
  for (std::size_t k = 2 * i; k < 2 * frames; ++k)
    out[k] = static_cast<std::int16_t>(out[k] * percent / 100);
}

void LivePlayer::fill_sound(std::int16_t* interleaved_stereo, std::size_t frames) {
  bool moved = false;
  {
    std::lock_guard lock(mutex_);
    if (state_.paused && gain_ > 0 && !state_.ended && ramps_) {
      // The pause fades the sound from where it came; the position holds.
      const std::size_t got = copy_sound(fade_from_, interleaved_stereo, frames);
      apply_gain(interleaved_stereo, got);
      fade_from_ += static_cast<std::int64_t>(got);
      // Dropping the gain to zero sends the next call to the silent branch below, instead of
      // trying this fade again.
      if (got < frames) gain_ = 0;  // the recording ends before the fade does
      std::fill(interleaved_stereo + 2 * got, interleaved_stereo + 2 * frames, std::int16_t{0});
      return;
    }
    if (state_.paused || state_.ended) {
      // With ramps on, a later resume then rises from silence.
      gain_ = 0;
      std::fill(interleaved_stereo, interleaved_stereo + 2 * frames, std::int16_t{0});
      return;
    }
    const std::uint64_t before = state_.frame;
    play_on(interleaved_stereo, frames);
    moved = state_.frame != before || state_.ended;
  }
  // Called after the lock is released, so that the callback can call view, which takes the same
  // mutex.
  if (moved && frame_changed_) frame_changed_();
}

// Unlike fill_sound it does not call frame_changed_, so the caller has to look at view for a new
// frame.
void LivePlayer::advance(std::size_t frames) {
  std::lock_guard lock(mutex_);
  if (state_.paused || state_.ended) return;
  // The same steps as the sound device's, through a scratch buffer nobody hears.
  static thread_local std::int16_t scratch[2 * 1024];
  while (frames) {
    const std::size_t piece = std::min<std::size_t>(frames, 1024);
    const std::int64_t before = state_.position;
    play_on(scratch, piece);
    // The position stood still, at the end or where the recording has not come yet, so the
    // remaining pieces are given up.
    if (state_.position == before) break;
    frames -= piece;
  }
}

void LivePlayer::apply(PlayerAction action) {
  // Frames count from 1, so 0 can stand for no seek.
  std::uint64_t target = 0;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = frame_now();
    // From the frame on screen by a whole number of frames, so that a seek there and back by the
    // same amount returns to the very frame (a rounded sound position would not).
    const auto by_seconds = [&](std::int64_t seconds) {
      const std::int64_t frames = seconds_in_frames(seconds);
      // Signed arithmetic keeps a seek before the start from wrapping: frame 100 less 350 is -250,
      // which becomes frame 1.
      const auto to = static_cast<std::int64_t>(now) + frames;
      return static_cast<std::uint64_t>(
          std::clamp<std::int64_t>(to, 1, static_cast<std::int64_t>(recording_.length())));
    };
    switch (action) {
      case PlayerAction::TogglePause:
        // Noted only when a pause begins; a fade already running keeps its own place.
        if (!state_.paused) fade_from_ = state_.position;
        state_.paused = !state_.paused;
        // Play at the end starts again from the start.
        if (!state_.paused && state_.ended) target = 1;
        break;
      case PlayerAction::Back5s:
        target = by_seconds(-5);
        break;
      case PlayerAction::Forward5s:
        target = by_seconds(5);
        break;
      case PlayerAction::Back1s:
        target = by_seconds(-1);
        break;
      case PlayerAction::Forward1s:
        target = by_seconds(1);
        break;
      case PlayerAction::Back10s:
        target = by_seconds(-10);
        break;
      case PlayerAction::Forward10s:
        target = by_seconds(10);
        break;
      case PlayerAction::StepBack:
        // The step moves the position to another frame, so the old one is kept for the sound to
        // fade out from.
        if (!state_.paused) fade_from_ = state_.position;
        state_.paused = true;
        target = now > 1 ? now - 1 : 1;
        break;
      case PlayerAction::StepForward:
        if (!state_.paused) fade_from_ = state_.position;
        state_.paused = true;
        // May pass the last frame; seek_to_frame brings it back.
        target = now + 1;
        break;
      case PlayerAction::PreviousScene: {
        std::size_t scene = scene_of_frame(now);
        // In a scene that starts at frame 1000, frame 1139 goes to the scene before and frame 1140
        // to 1000. The first scene goes to its own start.
        if (now - ShowScenes[scene].first_frame < SceneRestartFrames && scene > 0) --scene;
        target = ShowScenes[scene].first_frame;
        break;
      }
      case PlayerAction::NextScene: {
        const std::size_t scene = scene_of_frame(now);
        target =
            scene + 1 < ShowScenes.size() ? ShowScenes[scene + 1].first_frame : recording_.length();
        break;
      }
      case PlayerAction::FirstFrame:
        target = 1;
        break;
      case PlayerAction::LastFrame:
        target = recording_.length();
        break;
      case PlayerAction::ToggleMute:
        state_.muted = !state_.muted;
        break;
      case PlayerAction::VolumeDown:
        state_.volume = std::max(0, state_.volume - VolumeStep);
        break;
      case PlayerAction::VolumeUp:
        state_.volume = std::min(100, state_.volume + VolumeStep);
        break;
      case PlayerAction::ToggleLoop:
        state_.loop = !state_.loop;
        break;
      default:
        break;
    }
  }
  // Outside the block above, because seek_to_frame locks mutex_ again and a std::mutex cannot be
  // taken twice by one thread.
  if (target) seek_to_frame(target);
}

PlayerView LivePlayer::view() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Differing masks mean the asked-for sound is still being made, so the note speaks of wanted; once
// they agree it speaks of playing. Bits count from 0 and names from 1: mask 5 gives "channels 1,
// 3".
std::string channel_sound_note(std::uint32_t wanted, std::uint32_t playing) {
  const auto names = [](std::uint32_t mask) {
    std::string list;
    int count = 0;
    for (int c = 0; c < 32; ++c)
      if (mask >> c & 1) {
        list += (list.empty() ? "" : ", ") + std::to_string(c + 1);
        ++count;
      }
    return (count > 1 ? "channels " : "channel ") + list;
  };
  if (wanted != playing)
    return wanted ? "making the sound without " + names(wanted) + " ..." : "the show's sound";
  return playing ? "sound without " + names(playing) + ": not the show's sound" : "";
}

// Needs c below channels and channels below 32, or the shifts leave the mask. With 4 channels and
// c = 1, alone gives 15 without bit 2, which is 13; the same click on 13 gives 0.
std::uint32_t muted_after_click(std::uint32_t muted, int c, int channels, bool alone) {
  const std::uint32_t all = (1u << channels) - 1;
  const std::uint32_t bit = 1u << c;
  if (!alone) return muted ^ bit;
  return muted == (all & ~bit) ? 0u : all & ~bit;
}

// Rounding to tenths before splitting lets a carry run through: 59.96 s is 600 tenths and reads
// "1:00.0", not a minute short. The rate must not be 0.
std::string clock_text(std::int64_t sound_frames, std::uint32_t rate) {
  const std::int64_t tenths = (sound_frames * 10 + rate / 2) / rate;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

std::string player_title(const PlayerView& view, const ShowRecording& recording) {
  std::string title = "mode13 - " + clock_text(view.position, recording.rate()) + " / " +
                      clock_text(recording.sound_length(), recording.rate()) + " - " +
                      ShowScenes[scene_of_frame(view.frame)].name;
  if (view.paused) title += " - paused";
  // While muted, the volume is left out of the title.
  if (view.muted) title += " - muted";
  else if (view.volume != 100) title += " - volume " + std::to_string(view.volume) + "%";
  if (view.loop) title += " - loop";
  return title;
}

}  // namespace mode13

namespace mode13 {

std::string player_clock_line(const PlayerView& view, const ShowRecording& recording) {
  // The moment of the frame on screen, so that a step changes it by a frame's time.
  return clock_text(recording.first_sound_of(view.frame), recording.rate()) + " / " +
         clock_text(recording.sound_length(), recording.rate()) + "   frame " +
         std::to_string(view.frame) + " / " + std::to_string(recording.length()) + "   " +
         ShowScenes[scene_of_frame(view.frame)].name + (view.paused ? "   paused" : "");
}

// The prefix tells what was asked and the moment where it landed: 5 s back from frame 100 reads
// "-5 s" with frame 1.
std::string player_feedback(PlayerAction action, const PlayerView& view,
                            const ShowRecording& recording) {
  using A = PlayerAction;
  const std::string moment = clock_text(recording.first_sound_of(view.frame), recording.rate()) +
                             "   frame " + std::to_string(view.frame) + " / " +
                             std::to_string(recording.length());
  const std::string volume = "volume " + std::to_string(view.volume) + " %";
  switch (action) {
    case A::Back5s:
      return "-5 s   " + moment;
    case A::Forward5s:
      return "+5 s   " + moment;
    case A::Back1s:
      return "-1 s   " + moment;
    case A::Forward1s:
      return "+1 s   " + moment;
    case A::Back10s:
      return "-10 s   " + moment;
    case A::Forward10s:
      return "+10 s   " + moment;
    case A::StepBack:
    case A::StepForward:
      return "frame " + std::to_string(view.frame) + " / " + std::to_string(recording.length()) +
             "   paused";
    case A::PreviousScene:
    case A::NextScene:
      return std::string(ShowScenes[scene_of_frame(view.frame)].name) + "   " + moment;
    case A::FirstFrame:
    case A::LastFrame:
      return moment;
    case A::TogglePause:
      return view.paused ? "paused   " + moment : "playing";
    case A::ToggleMute:
      return view.muted ? "muted" : "sound on, " + volume;
    case A::VolumeDown:
    case A::VolumeUp:
      return volume + (view.muted ? " (muted)" : "");
    case A::ToggleLoop:
      return view.loop ? "loop on" : "loop off";
    default:
      return "";
  }
}

}  // namespace mode13
