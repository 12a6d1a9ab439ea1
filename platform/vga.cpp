/*
 * Supplies the default string transfers, one port access per byte, and builds the palette and
 * retrace helpers on the Vga interface alone, so they serve whatever adapter implements it.
 */
#include "platform/vga.h"

namespace mode13 {

void Vga::out8_string(std::uint16_t port, const std::uint8_t* values, int count) {
  for (int i = 0; i < count; ++i) out8(port, values[i]);
}

void Vga::in8_string(std::uint16_t port, std::uint8_t* values, int count) {
  for (int i = 0; i < count; ++i) values[i] = in8(port);
}

void set_video_mode(Vga& vga, std::uint8_t mode) { vga.bios_set_mode(mode); }

void write_palette_entries(Vga& vga, std::uint8_t first, int count,
                           const std::uint8_t* components) {
  vga.out8(vga_port::DacWriteIndex, first);
  vga.out8_string(vga_port::DacData, components, 3 * count);
}

void read_palette_entries(Vga& vga, std::uint8_t first, int count, std::uint8_t* components) {
  vga.out8(vga_port::DacReadIndex, first);
  vga.in8_string(vga_port::DacData, components, 3 * count);
}

// A read can move time: VgaStandIn answers, then advances to the next change, so two calls in a
// row give opposite answers.
bool vertical_retrace_active(Vga& vga) {
  return (vga.in8(vga_port::InputStatus1) & vga_port::VerticalRetrace) != 0;
}

}  // namespace mode13
