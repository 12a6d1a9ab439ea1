#pragma once
// Palette conventions shared by the scenes: entry 0 is the background, 254 and 255 the shadow and
// face of small-font text. The device's palette is the only copy; scenes write what they need.
#include "platform/vga.h"

namespace mode13 {

constexpr std::uint8_t TextShadowEntry = 254;
constexpr std::uint8_t TextFaceEntry = 255;

// Entry 254 <- (32, 32, 32) and 255 <- (63, 63, 63), as one run of two; no retrace wait.
void set_text_colours(Vga& vga);
// One palette entry from its three components.
void set_palette_entry(Vga& vga, std::uint8_t entry, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue);

}  // namespace mode13
