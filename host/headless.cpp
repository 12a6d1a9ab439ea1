/*
 * Sets up a show session, hangs the wanted outputs on it, runs it once and then completes the
 * export. Pictures reach the PNG files and the video through on_frame callbacks, while sound goes
 * straight from the machine's gus_bus to the WAV or video writer. Callbacks report trouble through
 * the shared failure string, which is looked at after the run. An export is written under a
 * temporary path and committed only when the run was not stopped, nothing failed and the writer
 * finished.
 */
#include "host/headless.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <system_error>

#include "app/show_length.h"
#include "host/export_progress.h"
#include "host/output_file.h"
#include "host/show_session.h"
#include "host/video_export.h"
#include "host/wav_writer.h"

namespace mode13 {

namespace fs = std::filesystem;

std::string lower_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // tolower() is undefined for negative values other than EOF, so bytes above 127 go through
  // unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

int exit_status_after(const StopRequest& stop, int otherwise) {
  const int sig = stop.signal.load();
  // Zero means that no signal came; signal 2, for example, gives status 130.
  return sig ? 128 + sig : otherwise;
}

int run_headless(const HostOptions& options, StopRequest& stop) {
  ShowSession session(session_config_from_process(options.module_path, options.rate), stop);
  std::string failure;

  if (!options.frames_dir.empty()) {
    std::error_code ec;
    fs::create_directories(options.frames_dir, ec);
    if (ec || !fs::is_directory(options.frames_dir)) {
      std::fprintf(stderr, "mode13: %s: cannot make the folder: %s\n", options.frames_dir.c_str(),
                   (ec ? ec.message() : std::string("not a folder")).c_str());
      return 1;
    }
    session.on_frame([&](std::uint64_t n, const FrameImage& frame) {
      // Frames past the show's length are accepted but not written, so the folder holds at most
      // ShowFrames files.
      if (n > ShowFrames) return true;
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(n));
      const std::string path = (fs::path(options.frames_dir) / name).string();
      const std::string err = write_frame_png(path, frame);
      if (err.empty()) return true;
      failure = path + ": " + err;
      return false;
    });
  }
  // The run may end early at the wanted frame only if no folder or export still needs the rest of
  // the show.
  const bool only_one_frame = options.frame && options.frames_dir.empty() && options.export_path.empty();
  if (options.frame) {
    const auto wanted = static_cast<std::uint64_t>(*options.frame);
    // wanted is captured by value because it is gone by the time session.run() calls this; what is
    // captured by reference lives until the function returns.
    session.on_frame([&, wanted](std::uint64_t n, const FrameImage& frame) {
      if (n != wanted) return true;
      const std::string err = write_frame_png(options.png_path, frame);
      if (!err.empty()) failure = options.png_path + ": " + err;
      // A single frame needs nothing after it.
      return err.empty() && !only_one_frame;
    });
  }
  // Declared after the session and so destroyed before it, which is why the sound output is
  // detached once the run is over.
  std::unique_ptr<OutputFile> export_file;
  std::unique_ptr<WavWriter> wav;
  std::unique_ptr<VideoExport> video;
  std::unique_ptr<ExportProgress> progress;
  if (!options.export_path.empty()) {
    const std::string ext = lower_extension(options.export_path);
    const VideoFormat* video_format = video_format_for_extension(ext);
    if (ext != ".wav" && !video_format) {
      std::fprintf(stderr, "mode13: %s: unknown export format %s (use .wav, .mp4, .mkv or .webm)\n",
                   options.export_path.c_str(), ext.empty() ? "(no extension)" : ext.c_str());
      return 1;
    }
    // The temporary file must exist before either writer is made, as both are given its path.
    export_file = std::make_unique<OutputFile>(options.export_path);
    if (export_file->temp_path().empty()) {
      std::fprintf(stderr, "mode13: %s: cannot be written: %s\n", options.export_path.c_str(),
                   export_file->error().c_str());
      return 1;
    }
    const std::uint32_t rate = session.machine().config.sample_rate;
    // The sound's length is worked out from the machine's clock at frame ShowFrames, and both
    // kinds of export get the same limit.
    const std::int64_t sound_frames = units_before(MachineClock::retrace_start(ShowFrames), rate);
    if (video_format) {
      video = std::make_unique<VideoExport>(export_file->temp_path(), options.export_path, *video_format,
                                            options.video_width, options.video_height, rate, sound_frames);
      if (!video->error().empty()) {
        std::fprintf(stderr, "mode13: %s\n", video->error().c_str());
        return 1;
      }
      const double show_seconds =
          static_cast<double>(ShowFrames) * MachineClock::DotsPerFrame / MachineClock::DotClock;
      progress = std::make_unique<ExportProgress>(fs::path(options.export_path).filename().string(),
                                                  ShowFrames, show_seconds, ExportProgress::stderr_is_terminal());
      session.on_frame([&](std::uint64_t n, const FrameImage& frame) {
        if (n > ShowFrames) return true;
        video->add_picture(frame);
        // add_picture() returns nothing that is used here, so the error is read after each picture
        // and the run ends at the first one that fails.
        if (!video->error().empty()) {
          failure = video->error();
          return false;
        }
        progress->frames_done(static_cast<std::int64_t>(n));
        return true;
      });
      session.machine().gus_bus.set_output(video.get());
    } else {
      wav = std::make_unique<WavWriter>(export_file->temp_path(), options.export_path, rate, sound_frames);
      session.machine().gus_bus.set_output(wav.get());
    }
  }

  session.run();
  progress.reset();  // ends the bar's line before any message
  if (wav || video) session.machine().gus_bus.set_output(nullptr);
  // A stopped run leaves before finish() and commit(), so a partial export is never committed. The
  // status is 1 when the stop was not a signal.
  if (stop.requested()) return exit_status_after(stop, 1);
  if (failure.empty() && wav) {
    // finish() comes before commit() because it writes the final sizes and closes the file.
    if (!wav->finish()) failure = wav->error();
    else if (const std::string err = export_file->commit(); !err.empty())
      failure = options.export_path + ": cannot be written: " + err;
  }
  if (failure.empty() && video) {
    // A show that ended early can leave a video without any encoder error, so the pictures are
    // counted before the file is completed.
    if (video->pictures() != ShowFrames)
      failure = options.export_path + ": the show ended after " + std::to_string(video->pictures()) + " frames";
    else if (!video->finish()) failure = video->error();
    else if (const std::string err = export_file->commit(); !err.empty())
      failure = options.export_path + ": cannot be written: " + err;
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "mode13: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}

}  // namespace mode13
