#pragma once
// The PC timer as the player uses it: interrupt vector 8, PIT channel 0 and the interrupt
// controller's acknowledge, behind one narrow interface.
#include <cstdint>

namespace mode13 {

namespace timer_port {
constexpr std::uint16_t PicCommand = 0x20;  // 8259: 0x20 is the non-specific end of interrupt
constexpr std::uint16_t PitChannel0 = 0x40;
constexpr std::uint16_t PitMode = 0x43;  // 0x36: channel 0, low then high byte, mode 3, binary
}  // namespace timer_port

struct TimerHandler {
  virtual ~TimerHandler() = default;
  virtual void on_timer_interrupt() = 0;
};

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void disable_interrupts() = 0;
  virtual void enable_interrupts() = 0;
  virtual TimerHandler* timer_vector() = 0;
  virtual void set_timer_vector(TimerHandler* handler) = 0;
  virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
};

}  // namespace mode13
