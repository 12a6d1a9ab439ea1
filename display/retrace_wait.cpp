/*
 * Paces frames by polling vertical_retrace_active in busy loops; wait_frames returns at once for
 * zero.
 */
#include "display/frame_buffers.h"

namespace mode13 {

void wait_retrace(Vga& vga) {
  while (vertical_retrace_active(vga)) {
  }
  while (!vertical_retrace_active(vga)) {
  }
}

void wait_frames(Vga& vga, std::uint16_t n) {
  for (std::uint16_t i = 0; i < n; ++i) wait_retrace(vga);
}

}  // namespace mode13
