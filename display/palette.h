#pragma once
// Palette conventions shared by the scenes: entry 0 is the background, 254 and 255 the shadow and
// face of small-font text. The device's palette is the only copy; scenes write what they need.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/vga.h"

namespace mode13 {

constexpr std::uint8_t TextShadowEntry = 254;
constexpr std::uint8_t TextFaceEntry = 255;

// Entry 254 <- (32, 32, 32) and 255 <- (63, 63, 63), as one run of two; no retrace wait.
void set_text_colours(Vga& vga);
// One palette entry from its three components.
void set_palette_entry(Vga& vga, std::uint8_t entry, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue);

// A 6-bit component v as 8 bits: (v * 255 + 31) / 63, 0 to 0 and 63 to 255. Every output widens
// the palette so: PNG frames, videos, the window, the page and the libretro core.
constexpr std::uint8_t palette_component_to_8bit(std::uint8_t v) {
  return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

// The palette's 256 colours as opaque 32-bit ARGB words (0xAARRGGBB).
inline std::array<std::uint32_t, 256> palette_argb(std::span<const std::uint8_t, 768> palette) {
  std::array<std::uint32_t, 256> argb{};
  for (std::size_t i = 0; i < 256; ++i)
    argb[i] = 0xFF000000u | std::uint32_t{palette_component_to_8bit(palette[3 * i])} << 16 |
              std::uint32_t{palette_component_to_8bit(palette[3 * i + 1])} << 8 |
              palette_component_to_8bit(palette[3 * i + 2]);
  return argb;
}

}  // namespace mode13
