/*
 * Both functions work on the whole frame, FrameBytes bytes, whatever part of it has changed.
 */
#include <cstring>

#include "display/frame_buffers.h"

namespace mode13 {

void clear_back_buffer(FrameBuffers& buffers) { buffers.back_buffer.fill(0); }

void present_back_buffer(const FrameBuffers& buffers, Vga& vga) {
  std::memcpy(vga.screen_memory(), buffers.back_buffer.data(), FrameBytes);
}

}  // namespace mode13
