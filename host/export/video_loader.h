#pragma once
// The video module (the encoders and FFmpeg's libraries) is loaded on the first video export, not
// at start-up.
#include <memory>
#include <string>

#include "host/common/video_output.h"

namespace mode13 {

// Opens a video export through the module, loading it on the first call. Null, with `error` set to
// one line that names the file, when the module is missing or cannot be used; otherwise the
// export, whose own error() says whether the encoders could be set up.
std::unique_ptr<VideoOutput> open_video_export(const VideoExportSettings& settings,
                                               std::string& error);

}  // namespace mode13
