/*
 * Moves virtual time forward and fires timer interrupts and retrace starts in time order on the
 * way. The two retrace methods find the dot that holds now_, and the advancing one passes its
 * target to advance_to, whose loop fires the events. Interrupt times are computed afresh from the
 * origin and count that set_timer resets.
 */
#include "platform/machine_clock.h"

namespace mode13 {

bool MachineClock::retrace_active() const {
  // Retrace n covers [n * DotsPerFrame, n * DotsPerFrame + RetraceDots), n >= 1.
  const std::int64_t dot = units_before(now_, DotClock);  // first dot not before now
  const bool exact = Instant{dot, DotClock} == now_;
  const std::int64_t d = exact ? dot : dot - 1;  // the dot that now falls in
  if (d < DotsPerFrame) return false;
  return d % DotsPerFrame < RetraceDots;
}

void MachineClock::advance_to_next_retrace_change() {
  const std::int64_t dot = units_before(now_, DotClock);
  const bool exact = Instant{dot, DotClock} == now_;
  const std::int64_t d = exact ? dot : dot - 1;
  const std::int64_t frame = d / DotsPerFrame;
  const std::int64_t within = d % DotsPerFrame;
  std::int64_t next;
  // Dot 359300 lies 100 dots into retrace 1, so its next change is dot 360800. Frame 0 has no
  // retrace, so dot 100 moves on to 359200.
  if (frame >= 1 && within < RetraceDots) next = frame * DotsPerFrame + RetraceDots;
  else next = (frame + 1) * DotsPerFrame;
  advance_to({next, DotClock});
}

Instant MachineClock::next_timer_interrupt() const {
  return {timer_origin_ + static_cast<std::int64_t>(timer_count_ + 1) * timer_period_, PitClock};
}

void MachineClock::set_timer(TimerStream* stream, std::uint32_t period) {
  timer_ = period ? stream : nullptr;
  timer_period_ = period;
  timer_count_ = 0;
  // A new count starts from the next whole PIT input clock.
  timer_origin_ = units_before(now_, PitClock);
}

void MachineClock::advance_to(Instant t) {
  while (true) {
    const Instant next_retrace = retrace_start(retraces_begun_ + 1);
    const bool timer_due = timer_ && next_timer_interrupt() <= t;
    if (timer_due && next_timer_interrupt() <= next_retrace) {
      now_ = next_timer_interrupt();
      ++timer_count_;
      // The count moves on before the call, because a handler that reprograms the PIT resets it
      // through set_timer. The loop then works from the new stream.
      timer_->interrupt_due();
      continue;
    }
    if (next_retrace <= t) {
      now_ = next_retrace;
      ++retraces_begun_;
      if (sound_) sound_->render_until(now_);
      if (frames_) frames_->retrace_started(retraces_begun_);
      continue;
    }
    break;
  }
  if (now_ < t) now_ = t;
}

}  // namespace mode13
