#pragma once
// Frames as 8-bit indexed PNGs: 320 x 200, all 256 palette entries written, each 6-bit component v
// stored as (v * 255 + 31) / 63, so a frame's indices and palette come back exactly.
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/frame_image.h"

namespace mode13 {

// Encodes to PNG bytes; throws std::runtime_error on an encoder failure.
std::vector<std::uint8_t> encode_frame_png(const FrameImage& frame);
// Writes the PNG the way every output is written (see write_output_file): complete or not at all,
// never through a symbolic link; returns an empty string on success, else the reason.
std::string write_frame_png(const std::string& path, const FrameImage& frame);
// Reads back a PNG written by write_frame_png (used by tests and tools).
bool read_frame_png(const std::string& path, FrameImage& frame);

}  // namespace mode13
