#pragma once
// Where a video export's pictures and sound go, as the program sees it. The encoder behind it lives
// in a module of its own (it alone links FFmpeg), loaded only when a video is exported, so every
// other run starts without FFmpeg's libraries.
#include <cstdint>
#include <string>

#include "host/common/frame_image.h"
#include "host/common/module_loader.h"
#include "host/common/video_format.h"
#include "platform/sound_output.h"

namespace mode13 {

class VideoOutput : public SoundOutput {
 public:
  // How many of the show's frames will come, so an animated image's last frame lasts to the end.
  virtual void expect_pictures(std::int64_t frames) = 0;
  // The next frame of the show (the first call is frame 1).
  virtual void add_picture(const FrameImage& frame) = 0;
  // Drains the encoders and completes the file; returns false (with error()) if anything failed.
  virtual bool finish() = 0;
  // Stops encoding where it is, what is still queued left undone (a run that was stopped): error()
  // then says all that went wrong.
  virtual void abandon() = 0;

  // Non-empty once anything failed (the encoders could not be set up, the file not be written).
  virtual const std::string& error() const = 0;
  virtual std::int64_t pictures() const = 0;         // the show's frames taken
  virtual std::int64_t output_pictures() const = 0;  // the file's frames
};

// What opening a video export takes (see VideoExport).
struct VideoExportSettings {
  std::string path;  // an existing file, truncated
  std::string name;  // the file the user asked for, for messages
  const VideoFormat* format = nullptr;
  int width = 0;
  int height = 0;
  std::uint32_t rate = 0;              // of the sound coming in
  std::int64_t sound_frame_limit = 0;  // sound frames past it are dropped
  int fps = 0;                         // 0: the show's own rate
};

// What the module's one entry point, `mode13_video_module`, returns (see host/module_loader.h;
// a change to the types above changes module_build()).
struct VideoModule {
  ModuleStamp stamp;
  VideoOutput* (*open)(const VideoExportSettings& settings);
};
inline constexpr const char* VideoModuleEntry = "mode13_video_module";

}  // namespace mode13
