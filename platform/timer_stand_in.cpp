#include "platform/timer_stand_in.h"

namespace mode13 {

TimerStandIn::TimerStandIn(MachineClock& clock) : clock_(clock) {
  clock_.set_timer(this, divisor_);
}

void TimerStandIn::enable_interrupts() {
  interrupts_enabled_ = true;
  if (interrupt_pending_) {
    interrupt_pending_ = false;
    interrupt_due();
  }
}

void TimerStandIn::out8(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case timer_port::PitMode:
      // Mode byte for channel 0, low then high byte: the next two writes to port 0x40 set the
      // divisor.
      expecting_high_byte_ = false;
      break;
    case timer_port::PitChannel0:
      if (!expecting_high_byte_) {
        pending_low_byte_ = value;
        expecting_high_byte_ = true;
      } else {
        expecting_high_byte_ = false;
        const std::uint32_t d = static_cast<std::uint32_t>(value) << 8 | pending_low_byte_;
        divisor_ = d ? d : 65536;
        clock_.set_timer(this, divisor_);
      }
      break;
    case timer_port::PicCommand:
      ++end_of_interrupts_;
      break;
    default:
      break;
  }
}

void TimerStandIn::interrupt_due() {
  if (!interrupts_enabled_) {
    interrupt_pending_ = true;
    return;
  }
  // A handler is never re-entered: an interrupt that falls due while one runs is dropped (the real
  // controller would hold one until the end-of-interrupt). Only a handler that moves the clock can
  // meet this, and the show's never do: time moves only when the foreground reads the retrace
  // status.
  if (in_handler_ || !vector_) return;
  in_handler_ = true;
  vector_->on_timer_interrupt();
  in_handler_ = false;
}

}  // namespace mode13
