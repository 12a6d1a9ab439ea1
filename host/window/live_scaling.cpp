/*
 * Scales a palette frame to a fixed size in two passes. The constructor works out once how source
 * columns map to output columns; each draw then turns palette indices into packed colours, widens
 * the source rows into a buffer, and builds the output rows from that buffer. The buffer belongs
 * to the object and is overwritten by each draw, so draws on one scaler must not overlap, and a
 * new size needs a new scaler.
 */
#include "host/window/live_scaling.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mode13 {

namespace {

// a and b mixed, b with weight w / 256; the components in place, the fourth byte 255.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  // Red and blue are multiplied together in one word, 16 bits apart. The weights add up to 256, so
  // a component reaches at most 255 * 256 + 128 = 65408 and cannot carry into its neighbour; the
  // 0x80 in each rounds to nearest.
  const std::uint32_t rb = ((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8 & 0xFF00FFu;
  const std::uint32_t g = ((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8 & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// Two rows mixed byte by byte, b with weight k / 256, sixteen bytes at a time; the fourth bytes,
// both 255, stay 255.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words16 = std::uint16_t __attribute__((vector_size(32)));
void blend(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes,
           int k) {
  const auto wb = static_cast<std::uint16_t>(k), wa = static_cast<std::uint16_t>(256 - k);
  const Words16 wa16 = Words16{} + wa, wb16 = Words16{} + wb, half = Words16{} + 128;
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    Bytes16 va, vb;
    std::memcpy(&va, a + i, 16);
    std::memcpy(&vb, b + i, 16);
    // The same bound of 65408 keeps each sum within its unsigned 16-bit lane, and shifted down it
    // gives 255 again.
    const Words16 mixed = (__builtin_convertvector(va, Words16) * wa16 +
                           __builtin_convertvector(vb, Words16) * wb16 + half) >>
                          8;
    const Bytes16 vo = __builtin_convertvector(mixed, Bytes16);
    std::memcpy(out + i, &vo, 16);
  }
  // The bytes left when the row is no multiple of sixteen, with the same rounding, so the right
  // edge matches the rest.
  for (; i < bytes; ++i) out[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + 128) >> 8);
}

}  // namespace

LiveScaler::LiveScaler(int width, int height)
    : width_(width),
      height_(height),
      columns_(ScaleAxis::sharp(width, ScreenWidth)),
      rows_(ScaleAxis::sharp(height, ScreenHeight)),
      across_(static_cast<std::size_t>(width) * ScreenHeight) {
  // Output columns that show one source pixel come in runs; a seam pixel is a run of one.
  for (int x = 0; x < width; ++x) {
    const int k = columns_.weight[static_cast<std::size_t>(x)];
    const int first = columns_.first[static_cast<std::size_t>(x)];
    // Only an unmixed column can lengthen a run, and only when the run before it is unmixed and
    // shows the same source column.
    if (!k && !across_runs_.empty() && !across_runs_.back().weight &&
        across_runs_.back().first == first) {
      ++across_runs_.back().length;
      continue;
    }
    across_runs_.push_back({first, columns_.second[static_cast<std::size_t>(x)], k, 1});
  }
}

void LiveScaler::draw(const FrameImage& frame, std::uint8_t* out, int stride) {
  const std::array<std::uint32_t, 256> colour = palette_argb(frame.palette);
  const auto w = static_cast<std::size_t>(width_);
  for (int y = 0; y < ScreenHeight; ++y) {
    const std::uint8_t* src = frame.pixels.data() + y * ScreenWidth;
    std::uint32_t* line = across_.data() + w * y;
    // The run lengths add up to the width, so each row fills exactly its own part of the buffer.
    for (const AcrossRun& run : across_runs_) {
      const std::uint32_t a = colour[src[run.first]];
      if (run.weight) {
        *line++ = mix(a, colour[src[run.second]], static_cast<std::uint32_t>(run.weight));
      } else {
        std::fill_n(line, run.length, a);
        line += run.length;
      }
    }
  }
  for (int y = 0; y < height_; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint32_t* top = across_.data() + w * static_cast<std::size_t>(rows_.first[y]);
    const int k = rows_.weight[y];
    if (!k) {
      // Copies the picture's own bytes only; whatever the stride adds beyond them is left
      // untouched.
      std::memcpy(line, top, 4 * w);
      continue;
    }
    const std::uint32_t* bottom = across_.data() + w * static_cast<std::size_t>(rows_.second[y]);
    blend(reinterpret_cast<std::uint8_t*>(line), reinterpret_cast<const std::uint8_t*>(top),
          reinterpret_cast<const std::uint8_t*>(bottom), 4 * w, k);
  }
}

}  // namespace mode13
