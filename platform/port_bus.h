#pragma once
// The I/O port space as the sound card's driver reaches it: byte and word accesses.
#include <cstdint>

namespace mode13 {

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual void out16(std::uint16_t port, std::uint16_t value) = 0;
  virtual std::uint8_t in8(std::uint16_t port) = 0;
  virtual std::uint16_t in16(std::uint16_t port) = 0;
};

// A bus with nothing on it: writes vanish and reads float high.
class EmptyPortBus final : public PortBus {
 public:
  void out8(std::uint16_t, std::uint8_t) override {}
  void out16(std::uint16_t, std::uint16_t) override {}
  std::uint8_t in8(std::uint16_t) override { return 0xFF; }
  std::uint16_t in16(std::uint16_t) override { return 0xFFFF; }
};

}  // namespace mode13
