// The page's test hook: frame n of the show rendered as fast as the machine runs, with no pacing
// and no sound, handed to the page as its 64000 palette indices followed by its 768 six-bit
// components.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "web/browser_show.h"

namespace mode13 {
namespace {

constexpr std::size_t HookBytes = FrameBytes + 768;

class FrameCatcher final : public FrameSink {
 public:
  FrameCatcher(const VgaStandIn& vga, std::uint64_t wanted,
               std::array<std::uint8_t, HookBytes>& out)
      : vga_(vga), wanted_(wanted), out_(out) {}
  void retrace_started(std::uint64_t n) override {
    if (n != wanted_) return;
    std::copy(vga_.screen().begin(), vga_.screen().end(), out_.begin());
    std::copy(vga_.palette().begin(), vga_.palette().end(), out_.begin() + FrameBytes);
    caught_ = true;
    // Nothing after the wanted frame is needed; the show shuts down in order.
    throw ShowStopped{};
  }
  bool caught() const { return caught_; }

 private:
  const VgaStandIn& vga_;
  std::uint64_t wanted_;
  std::array<std::uint8_t, HookBytes>& out_;
  bool caught_ = false;
};

}  // namespace
}  // namespace mode13

// Returns the frame's bytes (valid until the next call), or null when the show has no frame n.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* mode13_render_frame(int n) {
  static std::array<std::uint8_t, mode13::HookBytes> frame;
  if (n < 1) return nullptr;
  mode13::BrowserShow run(48000);
  mode13::FrameCatcher catcher(run.machine->vga, static_cast<std::uint64_t>(n), frame);
  run.machine->clock.set_frame_sink(&catcher);
  mode13::run_show(*run.show);
  run.machine->clock.set_frame_sink(nullptr);
  return catcher.caught() ? frame.data() : nullptr;
}
