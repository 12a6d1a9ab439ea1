#pragma once
// Frames as 8-bit indexed PNGs: 320 x 200, all 256 palette entries written, each 6-bit component v
// stored as (v * 255 + 31) / 63, so a frame's indices and palette come back exactly.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga.h"

namespace mode13 {

struct FrameImage {
  std::array<std::uint8_t, FrameBytes> pixels{};
  std::array<std::uint8_t, 768> palette{};  // 6-bit components
};

constexpr std::uint8_t palette_component_to_8bit(std::uint8_t v) {
  return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

// Encodes to PNG bytes; throws std::runtime_error on an encoder failure.
std::vector<std::uint8_t> encode_frame_png(const FrameImage& frame);
// Writes the PNG the way every output is written (see write_output_file): complete or not at all,
// never through a symbolic link; returns an empty string on success, else the reason.
std::string write_frame_png(const std::string& path, const FrameImage& frame);
// Reads back a PNG written by write_frame_png (used by tests and tools).
bool read_frame_png(const std::string& path, FrameImage& frame);

}  // namespace mode13
