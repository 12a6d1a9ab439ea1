#pragma once
// The two off-screen frames every scene draws into, laid out like the screen: byte 320 * row +
// column.
#include <array>
#include <cstdint>

#include "platform/vga.h"

namespace mode13 {

using Frame = std::array<std::uint8_t, FrameBytes>;

struct FrameBuffers {
  Frame back_buffer{};      // BackBuffer: kept from frame to frame and scene to scene
  Frame backdrop_buffer{};  // BackdropBuffer: the tunnel picture, drawn once
};

// Returns at the start of the next vertical retrace: first lets a retrace in progress end, then
// waits for the next one to begin, so two calls in a row always lie one whole frame apart.
void wait_retrace(Vga& vga);
// Calls wait_retrace n times (n >= 1).
void wait_frames(Vga& vga, std::uint16_t n);
void clear_back_buffer(FrameBuffers& buffers);
// Copies BackBuffer to the screen unchanged; does not wait for the retrace.
void present_back_buffer(const FrameBuffers& buffers, Vga& vga);

}  // namespace mode13
