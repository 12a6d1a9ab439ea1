// The page's test hook: frame n of the show rendered as fast as the machine runs, with no pacing
// and no sound, handed to the page as its 64000 palette indices followed by its 768 six-bit
// components.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "web/browser_show.h"

// Returns the frame's bytes (valid until the next call), or null when the show has no frame n.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* mode13_render_frame(int n) {
  static std::array<std::uint8_t, mode13::FrameBytes + 768> frame;
  if (n < 1) return nullptr;
  const bool caught = mode13::run_browser_show_to(
      static_cast<std::uint64_t>(n), 48000, [](const mode13::Machine& machine) {
        const auto screen = machine.vga.screen();
        const auto palette = machine.vga.palette();
        std::copy(screen.begin(), screen.end(), frame.begin());
        std::copy(palette.begin(), palette.end(), frame.begin() + mode13::FrameBytes);
      });
  return caught ? frame.data() : nullptr;
}
