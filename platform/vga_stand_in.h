#pragma once
// The VGA stand-in: an indexed 320 x 200 frame, a 256-entry DAC of 6-bit components behind the
// write-index, read-index and data ports, and a retrace status read off the machine clock.
#include <array>
#include <cstdint>

#include "platform/machine_clock.h"
#include "platform/vga.h"

namespace mode13 {

class VgaStandIn final : public Vga {
 public:
  explicit VgaStandIn(MachineClock& clock) : clock_(clock) {}

  void out8(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t in8(std::uint16_t port) override;
  void out8_string(std::uint16_t port, const std::uint8_t* values, int count) override;
  void in8_string(std::uint16_t port, std::uint8_t* values, int count) override;
  void bios_set_mode(std::uint8_t mode) override;
  std::uint8_t* screen_memory() override {
    ++screen_version_;
    return screen_.data();
  }

  const std::array<std::uint8_t, FrameBytes>& screen() const { return screen_; }
  // 256 entries of red, green, blue, 6 bits each.
  const std::array<std::uint8_t, 768>& palette() const { return palette_; }
  std::uint8_t mode() const { return mode_; }
  // Moves on whenever the frame memory is handed out for writing or a mode set clears it, the only
  // ways to change it: a frame whose version is the one before's is the same frame, and a host can
  // leave its copy of it be.
  std::uint64_t screen_version() const { return screen_version_; }
  std::uint64_t retrace_status_reads() const { return status_reads_; }

 private:
  void write_dac(std::uint8_t value);
  std::uint8_t read_dac();

  MachineClock& clock_;
  std::array<std::uint8_t, FrameBytes> screen_{};
  std::array<std::uint8_t, 768> palette_{};
  std::uint8_t write_index_ = 0;
  std::uint8_t write_component_ = 0;  // 0 red, 1 green, 2 blue
  std::uint8_t read_index_ = 0;
  std::uint8_t read_component_ = 0;
  std::uint8_t mode_ = 0x03;
  std::uint64_t status_reads_ = 0;
  std::uint64_t screen_version_ = 0;
};

}  // namespace mode13
