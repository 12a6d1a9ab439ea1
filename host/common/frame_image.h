#pragma once
// A frame as the host takes it from the screen: the 320 x 200 indices and the palette in effect,
// and the palette's colours as every output widens them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/vga.h"

namespace mode13 {

struct FrameImage {
  std::array<std::uint8_t, FrameBytes> pixels{};
  std::array<std::uint8_t, 768> palette{};  // 6-bit components
};

// A 6-bit component v as 8 bits: (v * 255 + 31) / 63, 0 to 0 and 63 to 255.
constexpr std::uint8_t palette_component_to_8bit(std::uint8_t v) {
  return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

// The palette's 256 colours as opaque 32-bit ARGB words (0xAARRGGBB).
inline std::array<std::uint32_t, 256> palette_argb(const std::array<std::uint8_t, 768>& palette) {
  std::array<std::uint32_t, 256> argb{};
  for (std::size_t i = 0; i < 256; ++i)
    argb[i] = 0xFF000000u | std::uint32_t{palette_component_to_8bit(palette[3 * i])} << 16 |
              std::uint32_t{palette_component_to_8bit(palette[3 * i + 1])} << 8 |
              palette_component_to_8bit(palette[3 * i + 2]);
  return argb;
}

}  // namespace mode13
