// The video module's entry point: the program finds it by name after loading the module.
#include "host/common/video_output.h"
#include "host/video/video_export.h"

namespace mode13 {
namespace {

VideoOutput* open_video_export(const VideoExportSettings& s) {
  return new VideoExport(s.path, s.name, *s.format, s.width, s.height, s.rate, s.sound_frame_limit,
                         s.fps);
}

}  // namespace
}  // namespace mode13

// The table's first member, as every module's entry point returns it.
extern "C" [[gnu::visibility("default")]] const mode13::ModuleStamp* mode13_video_module() {
  static const mode13::VideoModule module{{mode13::module_build()}, mode13::open_video_export};
  return &module.stamp;
}
