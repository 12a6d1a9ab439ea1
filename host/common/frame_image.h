#pragma once
// A frame as the host takes it from the screen: the 320 x 200 indices and the palette in effect,
// (its colours as every output widens them: display/palette.h).
#include <array>
#include <cstddef>
#include <cstdint>

#include "display/palette.h"
#include "platform/vga.h"

namespace mode13 {

struct FrameImage {
  std::array<std::uint8_t, FrameBytes> pixels{};
  std::array<std::uint8_t, 768> palette{};  // 6-bit components
};

}  // namespace mode13
