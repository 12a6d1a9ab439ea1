#pragma once
// A whole run of the show kept in memory, so that a player can show any frame and play from any
// sample at once: the show renders far faster than it plays, so it is recorded once and every
// pause, seek, step or loop is a read of the recording. The frames and samples are the run's own,
// so the player's picture and sound are exactly the exports' at every moment.
//
// One thread records (add_frame, write_frames); any number of threads read what has been published
// so far, without locks: the storage is allocated up front and never moves.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/machine_state.h"
#include "platform/machine_clock.h"
#include "platform/sound_output.h"
#include "platform/vga.h"

namespace mode13 {

class ShowRecording final : public SoundOutput {
 public:
  // Frames a key frame is kept whole; the ones between are the bytes that changed since the frame
  // before, so reading any frame decodes at most this many.
  static constexpr std::uint64_t KeyFrameInterval = 32;

  // Room for frames 1..`frames` and the sound up to the last one's instant, at `rate`; with
  // `keep_states`, the machine's state at each frame too (for those who study the show).
  ShowRecording(std::uint64_t frames, std::uint32_t rate, bool keep_states = false);
  ShowRecording(const ShowRecording&) = delete;
  ShowRecording& operator=(const ShowRecording&) = delete;

  // Recording: frames in order from 1; frames past the last are ignored.
  void add_frame(std::uint64_t n, std::span<const std::uint8_t, FrameBytes> pixels,
                 std::span<const std::uint8_t, 768> palette);
  // The same with the machine's state at the frame and the card accesses since the frame before
  // (kept when the recording keeps states); the module comes with frame 1.
  void add_frame(std::uint64_t n, std::span<const std::uint8_t, FrameBytes> pixels,
                 std::span<const std::uint8_t, 768> palette, const MachineSnapshot& state,
                 std::vector<CardAccessRecord> accesses, const ModuleSnapshot* module = nullptr);
  // The sound in time order; what lies past the last frame's instant is dropped.
  void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) override;
  // Frame n as another recording encoded it, to fill a recording in another memory (a browser's
  // worker records, the page reads); frames in order from 1, as with add_frame.
  void add_encoded_frame(std::uint64_t n, std::span<const std::uint8_t> code,
                         std::span<const std::uint8_t, 768> palette);
  // A recorded frame's code (1..frames_recorded()), for add_encoded_frame.
  std::span<const std::uint8_t> frame_code(std::uint64_t n) const {
    return slots_[static_cast<std::size_t>(n - 1)].code;
  }
  // No more comes: the run is over (whole or cut short).
  void finish() { finished_.store(true, std::memory_order_release); }

  std::uint64_t length() const { return slots_.size(); }
  std::uint32_t rate() const { return rate_; }
  // Sound frames from time zero to the last frame's instant.
  std::int64_t sound_length() const { return static_cast<std::int64_t>(samples_.size() / 2); }
  std::uint64_t frames_recorded() const { return frames_recorded_.load(std::memory_order_acquire); }
  std::int64_t sound_recorded() const { return sound_recorded_.load(std::memory_order_acquire); }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // The bytes the frames take in memory, encoded.
  std::size_t encoded_bytes() const;

  // Frame n is the screen as retrace n begins; its sound covers the time from retrace n - 1 to
  // retrace n, and it is on screen while that sound plays.
  // The first sound frame of frame n's sound (the sound at or after retrace n - 1 begins).
  std::int64_t first_sound_of(std::uint64_t n) const {
    return n ? units_before(MachineClock::retrace_start(n - 1), rate_) : 0;
  }
  // The frame whose sound holds sound frame `s`: the frame on screen while it plays (past the last
  // frame when `s` is past its sound).
  std::uint64_t frame_heard_at(std::int64_t s) const {
    if (s < 0) return 1;
    return 1 + static_cast<std::uint64_t>(static_cast<Wide>(s) * MachineClock::DotClock /
                                          (static_cast<Wide>(rate_) * MachineClock::DotsPerFrame));
  }
  // Copies up to `frames` recorded sound frames from sound frame `from` on; returns how many.
  std::size_t copy_sound(std::int64_t from, std::int16_t* interleaved_stereo,
                         std::size_t frames) const;
  bool keeps_states() const { return !states_.empty(); }
  // The machine at a recorded frame (1..frames_recorded()), or null when the recording keeps no
  // states (or that frame came without).
  const MachineSnapshot* state(std::uint64_t n) const {
    if (states_.empty() || n < 1 || n > frames_recorded()) return nullptr;
    const std::size_t i = static_cast<std::size_t>(n - 1);
    return slots_[i].has_state ? &states_[i] : nullptr;
  }
  // The card accesses made from frame n - 1's retrace to frame n's (from the start, for frame 1).
  std::span<const CardAccessRecord> card_accesses(std::uint64_t n) const {
    if (n < 1 || n > frames_recorded()) return {};
    return slots_[static_cast<std::size_t>(n - 1)].accesses;
  }
  // The first recorded frame at which `row` of order entry `order` is the row read last: the
  // moment that row is read.
  std::optional<std::uint64_t> first_frame_reading(std::uint8_t order, std::uint8_t row) const;
  // The same for rows `first_row`..`last_row` of that entry at once, in one pass over the frames
  // (0 where a row is never read).
  std::vector<std::uint64_t> first_frames_reading(std::uint8_t order, std::uint8_t first_row,
                                                  std::uint8_t last_row) const;
  // The module's patterns, once frame 1 is recorded with its state.
  const ModuleSnapshot* module() const { return frames_recorded() ? &module_ : nullptr; }
  // The bytes the states and accesses take in memory.
  std::size_t state_bytes() const;

  // The palette of a recorded frame (1..frames_recorded()).
  std::span<const std::uint8_t, 768> palette(std::uint64_t n) const {
    return slots_[static_cast<std::size_t>(n - 1)].palette;
  }

 private:
  friend class FrameReader;
  struct Slot {
    std::vector<std::uint8_t> code;  // the frame's indices, see show_recording.cpp
    std::array<std::uint8_t, 768> palette{};
    std::vector<CardAccessRecord> accesses;
    bool has_state = false;
  };

  std::uint32_t rate_;
  std::vector<Slot> slots_;
  std::vector<std::int16_t> samples_;
  std::vector<MachineSnapshot> states_;  // one a frame, when kept
  ModuleSnapshot module_;
  std::array<std::uint8_t, FrameBytes>
      previous_{};  // the recorder's last frame, for the next delta
  std::atomic<std::uint64_t> frames_recorded_{0};
  std::atomic<std::int64_t> sound_recorded_{0};
  std::atomic<bool> finished_{false};
};

// Reads frames of one recording back; keeps the frame it read last, so reading on in order decodes
// one small change a frame. One reader per thread.
class FrameReader {
 public:
  explicit FrameReader(const ShowRecording& recording) : recording_(recording) {}
  // The indices of frame n, or null when it is not recorded (yet).
  const std::array<std::uint8_t, FrameBytes>* read(std::uint64_t n);

 private:
  const ShowRecording& recording_;
  std::array<std::uint8_t, FrameBytes> pixels_{};
  std::uint64_t current_ = 0;  // the frame in pixels_, 0: none
};

struct Show;

// Records each frame of a show's run as its retrace begins, then hands on to `after` (which may
// hold the run, or end it by throwing ShowStopped). With a recording that keeps states, each frame
// comes with the machine's state and the card accesses since the frame before, watched from the
// recorder's making to its end.
class ShowRecorder final : public FrameSink {
 public:
  using AfterFrame = std::function<void(std::uint64_t n)>;
  ShowRecorder(ShowRecording& recording, Show& show, AfterFrame after = {});
  void retrace_started(std::uint64_t n) override;

 private:
  ShowRecording& recording_;
  Show& show_;
  AfterFrame after_;
  std::unique_ptr<CardAccessCapture> accesses_;  // made when the recording keeps states
};

// Runs `show` to its end recording it into `recording`: every frame through a ShowRecorder (with
// `after`), the card's sound as it comes; the recording is finished when the run ends, whole, cut
// short or failed, and the machine is left as it was found. Returns run_show's exit code.
int record_show(Show& show, ShowRecording& recording, ShowRecorder::AfterFrame after = {});

}  // namespace mode13
