#include "platform/vga_stand_in.h"

namespace mode13 {

void VgaStandIn::write_dac(std::uint8_t value) {
  palette_[3 * write_index_ + write_component_] = value & 0x3F;
  // The DAC moves to the next entry after every third component.
  if (++write_component_ == 3) {
    write_component_ = 0;
    ++write_index_;
  }
}

std::uint8_t VgaStandIn::read_dac() {
  const std::uint8_t v = palette_[3 * read_index_ + read_component_];
  if (++read_component_ == 3) {
    read_component_ = 0;
    ++read_index_;
  }
  return v;
}

void VgaStandIn::out8(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case vga_port::DacWriteIndex:
      write_index_ = value;
      write_component_ = 0;
      break;
    case vga_port::DacReadIndex:
      read_index_ = value;
      read_component_ = 0;
      break;
    case vga_port::DacData:
      write_dac(value);
      break;
    default:
      break;
  }
}

std::uint8_t VgaStandIn::in8(std::uint16_t port) {
  switch (port) {
    case vga_port::DacData:
      return read_dac();
    case vga_port::InputStatus1: {
      // The status as it stands now; then time moves on to its next change, so the two busy loops
      // of a retrace wait cost two reads each and land exactly on the retrace's start.
      ++status_reads_;
      const bool active = clock_.retrace_active();
      clock_.advance_to_next_retrace_change();
      return active ? vga_port::VerticalRetrace : 0;
    }
    default:
      return 0xFF;
  }
}

// The palette's blocks go straight to the DAC, not through a virtual call per component. The
// DAC's index and component are one position in the palette's 768 bytes, which wraps to 0.
void VgaStandIn::out8_string(std::uint16_t port, const std::uint8_t* values, int count) {
  if (port != vga_port::DacData) return Vga::out8_string(port, values, count);
  std::size_t at = 3u * write_index_ + write_component_;
  for (int i = 0; i < count; ++i) {
    palette_[at] = values[i] & 0x3F;
    at = at + 1 == palette_.size() ? 0 : at + 1;
  }
  write_index_ = static_cast<std::uint8_t>(at / 3);
  write_component_ = static_cast<std::uint8_t>(at % 3);
}

void VgaStandIn::in8_string(std::uint16_t port, std::uint8_t* values, int count) {
  if (port != vga_port::DacData) return Vga::in8_string(port, values, count);
  std::size_t at = 3u * read_index_ + read_component_;
  for (int i = 0; i < count; ++i) {
    values[i] = palette_[at];
    at = at + 1 == palette_.size() ? 0 : at + 1;
  }
  read_index_ = static_cast<std::uint8_t>(at / 3);
  read_component_ = static_cast<std::uint8_t>(at % 3);
}

void VgaStandIn::bios_set_mode(std::uint8_t mode) {
  mode_ = mode;
  screen_.fill(0);
  ++screen_version_;
}

}  // namespace mode13
