/*
 * Turns a failed module load into one line naming the file, and otherwise gives the caller
 * ownership of the object that the module's open() returns.
 */
#include "host/export/video_loader.h"

#include "host/common/module_loader.h"

namespace mode13 {

std::unique_ptr<VideoOutput> open_video_export(const VideoExportSettings& settings,
                                               std::string& error) {
  const auto* module =
      load_module_table<VideoModule>(MODE13_VIDEO_MODULE, "video module", VideoModuleEntry, error);
  if (!module) {
    error = settings.name + ": cannot export video: " + error;
    return nullptr;
  }
  return std::unique_ptr<VideoOutput>(module->open(settings));
}

}  // namespace mode13
