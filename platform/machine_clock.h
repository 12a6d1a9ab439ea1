#pragma once
// The machine's one clock. The foreground is infinitely fast: time moves only when the show reads
// the retrace status, and each move first runs the timer interrupts that fall due and lets the
// sound card catch up, in time order, all computed from whole-number ratios.
#include <cstdint>

#include "platform/virtual_time.h"

namespace mode13 {

// Thrown through the show's foreground by a frame sink that wants the show to end early (a closed
// window, a signal, a single-frame export that has its frame); the show then shuts down in order.
struct ShowStopped {};

// Produces the machine's sound for every instant before `until`.
struct SoundSource {
  virtual ~SoundSource() = default;
  virtual void render_until(Instant until) = 0;
};

// Sees each retrace begin: frame n is the screen and palette as they stand at that instant, and the
// sound of all instants before it has been produced. May throw ShowStopped.
struct FrameSink {
  virtual ~FrameSink() = default;
  virtual void retrace_started(std::uint64_t n) = 0;
};

// The periodic timer stream that the clock drives.
struct TimerStream {
  virtual ~TimerStream() = default;
  virtual void interrupt_due() = 0;
};

class MachineClock {
 public:
  // Mode 13h timing: a 25.175 MHz dot clock, 800 dots a line, 449 lines a frame.
  static constexpr std::int64_t DotClock = 25'175'000;
  static constexpr std::int64_t DotsPerLine = 800;
  static constexpr std::int64_t DotsPerFrame = 800 * 449;
  // The retrace status pulse lasts about two scan lines.
  static constexpr std::int64_t RetraceDots = 2 * DotsPerLine;
  // The PIT's input clock.
  static constexpr std::int64_t PitClock = 1'193'182;

  Instant now() const { return now_; }
  static Instant retrace_start(std::uint64_t n) {
    return {static_cast<std::int64_t>(n) * DotsPerFrame, DotClock};
  }
  // Retraces 1..n have begun.
  std::uint64_t retraces_begun() const { return retraces_begun_; }
  bool retrace_active() const;

  // Moves time on to the retrace status's next change.
  void advance_to_next_retrace_change();
  // Moves time on to t (no-op if t is not later than now).
  void advance_to(Instant t);

  // Timer interrupt k (k = 1, 2, ...) of a stream started at `origin` with a period of `period` PIT
  // input clocks falls at origin + k * period / PitClock. A period of 0 stops the stream.
  void set_timer(TimerStream* stream, std::uint32_t period);
  std::uint64_t timer_interrupts() const { return timer_count_; }
  Instant next_timer_interrupt() const;

  void set_sound_source(SoundSource* s) { sound_ = s; }
  void set_frame_sink(FrameSink* s) { frames_ = s; }

 private:
  Instant now_{0, DotClock};
  std::uint64_t retraces_begun_ = 0;
  TimerStream* timer_ = nullptr;
  std::uint32_t timer_period_ = 0;
  std::int64_t timer_origin_ = 0;  // in PIT input clocks
  std::uint64_t timer_count_ = 0;  // interrupts of the current stream so far
  SoundSource* sound_ = nullptr;
  FrameSink* frames_ = nullptr;
};

}  // namespace mode13
