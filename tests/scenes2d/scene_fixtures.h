#pragma once
// Small fonts, a sine table and a frame watcher for the 2D scene tests. The fixture glyphs are
// shaped so that what landed where can be read back from the frame.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "display/frame_buffers.h"
#include "platform/machine.h"
#include "scenes2d/glyph_fonts.h"

namespace mode13::test {

// Big-font fixture glyphs.
constexpr std::uint8_t BigBlank = 0;     // all transparent
constexpr std::uint8_t BigSolid = 1;     // every byte 240
constexpr std::uint8_t BigColumns = 2;   // byte = column + 1 (1..36)
constexpr std::uint8_t BigRows = 3;      // byte = row + 1 (1..20)
constexpr std::uint8_t BigChecker = 4;   // 245 where row + column is even, else transparent
constexpr std::uint8_t BigSolidOne = 5;  // every byte 1

inline const std::array<std::uint8_t, BigFontBytes>& big_font_fixture() {
  static const auto font = [] {
    std::array<std::uint8_t, BigFontBytes> f{};
    for (int r = 0; r < BigGlyphHeight; ++r) {
      for (int c = 0; c < BigGlyphWidth; ++c) {
        const std::size_t at = static_cast<std::size_t>(r * BigGlyphWidth + c);
        f[BigSolid * BigGlyphBytes + at] = 240;
        f[BigColumns * BigGlyphBytes + at] = static_cast<std::uint8_t>(c + 1);
        f[BigRows * BigGlyphBytes + at] = static_cast<std::uint8_t>(r + 1);
        f[BigChecker * BigGlyphBytes + at] = (r + c) % 2 == 0 ? 245 : 0;
        f[BigSolidOne * BigGlyphBytes + at] = 1;
      }
    }
    return f;
  }();
  return font;
}

// Small-font fixture glyphs.
constexpr std::uint8_t SmallBlankGlyph = 0;  // all transparent
constexpr std::uint8_t SmallSolid = 1;       // every byte ink (9: the renderer's colour must win)
constexpr std::uint8_t SmallDot = 2;         // one ink pixel at the top-left corner

inline const std::array<std::uint8_t, SmallFontBytes>& small_font_fixture() {
  static const auto font = [] {
    std::array<std::uint8_t, SmallFontBytes> f{};
    for (std::size_t i = 0; i < SmallGlyphBytes; ++i) f[SmallSolid * SmallGlyphBytes + i] = 9;
    f[SmallDot * SmallGlyphBytes] = 255;
    return f;
  }();
  return font;
}

// 127 sin(2 pi (i + 1) / 255), rounded, computed here independently of the show's table.
inline const std::array<std::int8_t, 256>& sine_fixture() {
  static const auto table = [] {
    std::array<std::int8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      t[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(
          std::lround(127.0 * std::sin(2.0 * std::numbers::pi * (i + 1) / 255.0)));
    }
    return t;
  }();
  return table;
}

// Calls `seen` at the start of every retrace, with the retrace's number counted from the watcher's
// creation: frame n is the screen and palette as they stand when retrace n begins.
class FrameWatcher final : public FrameSink {
 public:
  using Seen = std::function<void(std::uint64_t n, const VgaStandIn& vga)>;
  FrameWatcher(Machine& machine, Seen seen)
      : machine_(machine), base_(machine.clock.retraces_begun()), seen_(std::move(seen)) {
    machine_.clock.set_frame_sink(this);
  }
  ~FrameWatcher() override { machine_.clock.set_frame_sink(nullptr); }
  void retrace_started(std::uint64_t n) override { seen_(n - base_, machine_.vga); }

 private:
  Machine& machine_;
  std::uint64_t base_;
  Seen seen_;
};

inline std::uint64_t frames_taken(Machine& machine, const std::function<void()>& run) {
  const std::uint64_t before = machine.clock.retraces_begun();
  run();
  return machine.clock.retraces_begun() - before;
}

inline std::uint8_t pixel(const Frame& f, int x, int y) {
  return f[static_cast<std::size_t>(ScreenWidth * y + x)];
}

}  // namespace mode13::test
