#pragma once
// A screenshot from the live window: the frame on screen as the same indexed PNG that
// --frame N --png writes for it, under a name nothing else has in the folder.
#include <cstdint>
#include <string>

#include "host/common/frame_image.h"

namespace mode13 {

struct Screenshot {
  std::string path;   // where it went, when it did
  std::string error;  // else why not
};

// Writes frame n as `folder`/mode13-frame-NNNNN.png, or -2, -3, ... after it when that is taken.
// The picture goes to a private temporary file first and is then linked in under the free name, so
// no other file is replaced or followed, and no half-written picture is ever under it.
Screenshot save_screenshot(const std::string& folder, std::uint64_t n, const FrameImage& frame);

}  // namespace mode13
