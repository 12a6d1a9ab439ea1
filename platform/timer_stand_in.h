#pragma once
// The timer stand-in: a PIT whose channel 0 divisor sets the interrupt period on the machine clock,
// an interrupt vector that starts out at the system's own timer service, and a guard that never
// lets a handler be re-entered.
#include <cstdint>

#include "platform/machine_clock.h"
#include "platform/timer.h"

namespace mode13 {

class TimerStandIn final : public Timer, private TimerStream {
 public:
  explicit TimerStandIn(MachineClock& clock);

  void disable_interrupts() override { interrupts_enabled_ = false; }
  void enable_interrupts() override;
  TimerHandler* timer_vector() override { return vector_; }
  void set_timer_vector(TimerHandler* handler) override { vector_ = handler; }
  void out8(std::uint16_t port, std::uint8_t value) override;

  // The PIT divisor in force (65536 for a programmed 0).
  std::uint32_t divisor() const { return divisor_; }
  // Interrupts that reached the system's own 18.2 Hz service.
  std::uint64_t system_service_calls() const { return system_service_.calls; }
  std::uint64_t end_of_interrupts() const { return end_of_interrupts_; }
  TimerHandler* system_service() { return &system_service_; }

 private:
  struct SystemService final : TimerHandler {
    std::uint64_t calls = 0;
    void on_timer_interrupt() override { ++calls; }
  };

  void interrupt_due() override;

  MachineClock& clock_;
  SystemService system_service_;
  TimerHandler* vector_ = &system_service_;
  std::uint32_t divisor_ = 65536;
  std::uint8_t pending_low_byte_ = 0;
  bool expecting_high_byte_ = false;
  bool interrupts_enabled_ = true;
  bool interrupt_pending_ = false;
  bool in_handler_ = false;
  std::uint64_t end_of_interrupts_ = 0;
};

}  // namespace mode13
