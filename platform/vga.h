#pragma once
// The VGA adapter as the show uses it: mode set, the palette ports, the retrace status and the
// mode 13h frame memory. The show reaches it only through this interface.
#include <cstdint>

namespace mode13 {

namespace vga_port {
constexpr std::uint16_t DacReadIndex = 0x3C7;
constexpr std::uint16_t DacWriteIndex = 0x3C8;
constexpr std::uint16_t DacData = 0x3C9;
constexpr std::uint16_t InputStatus1 = 0x3DA;
constexpr std::uint8_t VerticalRetrace = 0x08;  // bit 3 of InputStatus1
}  // namespace vga_port

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr int FrameBytes = ScreenWidth * ScreenHeight;

class Vga {
 public:
  virtual ~Vga() = default;
  virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t in8(std::uint16_t port) = 0;
  // A block of bytes to or from one port, as the processor's string port instructions move it:
  // the same as one out8 or in8 per byte, in order, which is what these do unless an adapter
  // moves the block faster (a palette is 768 port writes).
  virtual void out8_string(std::uint16_t port, const std::uint8_t* values, int count);
  virtual void in8_string(std::uint16_t port, std::uint8_t* values, int count);
  // The BIOS video service's set-mode function.
  virtual void bios_set_mode(std::uint8_t mode) = 0;
  // ScreenMemory: the 64000 bytes of the mode 13h frame, byte 320 * row + column.
  virtual std::uint8_t* screen_memory() = 0;
};

void set_video_mode(Vga& vga, std::uint8_t mode);
// Writes `count` entries from `first` on, three 6-bit components each, through the write index.
void write_palette_entries(Vga& vga, std::uint8_t first, int count, const std::uint8_t* components);
// Reads `count` entries from `first` on through the read index.
void read_palette_entries(Vga& vga, std::uint8_t first, int count, std::uint8_t* components);
bool vertical_retrace_active(Vga& vga);

}  // namespace mode13
