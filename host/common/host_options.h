#pragma once
// What one run of the program does, as its command line set it.
#include <cstdint>
#include <optional>
#include <string>

#include "app/show_length.h"

namespace mode13 {

struct HostOptions {
  bool fullscreen = false;
  int scale = 0;  // 0: the largest whole scale that fits the screen
  bool no_sound = false;
  std::string frames_dir;
  std::optional<int> frame;  // with png_path: write this frame only
  std::string png_path;
  std::string export_path;
  std::string module_path;
  std::uint32_t rate = 48000;
  bool card_filter = true;  // the card's analogue output stage
  std::string card_log;     // --card-log: every access to the card's ports
  int video_width = 1600;   // --size, for a video export (320 x 240 for an animated image)
  int video_height = 1200;
  bool lossless = false;  // --lossless: FFV1 and FLAC in Matroska
  int fps = 0;            // --fps: frames a second of a video; 0 for the show's own retrace rate
  int from_frame =
      1;  // --from/--to: where the window starts; the part of the show an export covers,
  int to_frame = ShowFrames;         // both frames included
  bool loop = false;                 // the window plays again from the start at the end
  bool integer_scale = false;        // the window keeps to whole scales, with borders
  std::optional<int> inspect_frame;  // --inspect: print the machine's state at this frame
  std::uint32_t muted_channels = 0;  // --mute-channels: bit c - 1 for channel c

  bool headless() const {
    return !frames_dir.empty() || frame || !export_path.empty() || inspect_frame;
  }
};

}  // namespace mode13
