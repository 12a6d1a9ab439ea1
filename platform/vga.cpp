#include "platform/vga.h"

namespace mode13 {

void set_video_mode(Vga& vga, std::uint8_t mode) { vga.bios_set_mode(mode); }

void write_palette_entries(Vga& vga, std::uint8_t first, int count,
                           const std::uint8_t* components) {
  vga.out8(vga_port::DacWriteIndex, first);
  for (int i = 0; i < 3 * count; ++i) vga.out8(vga_port::DacData, components[i]);
}

void read_palette_entries(Vga& vga, std::uint8_t first, int count, std::uint8_t* components) {
  vga.out8(vga_port::DacReadIndex, first);
  for (int i = 0; i < 3 * count; ++i) components[i] = vga.in8(vga_port::DacData);
}

bool vertical_retrace_active(Vga& vga) {
  return (vga.in8(vga_port::InputStatus1) & vga_port::VerticalRetrace) != 0;
}

}  // namespace mode13
