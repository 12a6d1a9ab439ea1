#include "host/export/headless.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/show_length.h"
#include "host/common/error_line.h"
#include "host/common/output_file.h"
#include "host/common/png_frame.h"
#include "host/common/show_session.h"
#include "host/export/export_progress.h"
#include "host/export/png_pool.h"
#include "host/export/sound_range.h"
#include "host/export/video_loader.h"
#include "host/export/wav_writer.h"

namespace mode13 {

namespace fs = std::filesystem;

std::string lower_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

namespace {

// Everything one headless run writes, set up step by step before the show runs.
struct HeadlessRun {
  const HostOptions& options;
  const StopRequest& stop;
  ShowSession session;
  std::string failure;  // the first thing that went wrong, for the one line on stderr
  std::unique_ptr<OutputFile> export_file;
  std::unique_ptr<WavWriter> wav;
  std::unique_ptr<VideoOutput> video;
  std::unique_ptr<SoundRange> sound;
  std::unique_ptr<ExportProgress> progress;
  std::unique_ptr<OutputFolder> folder;
  std::unique_ptr<FramePngPool> pngs;

  HeadlessRun(const HostOptions& o, StopRequest& s)
      : options(o), stop(s), session(session_config(o), s) {}

  static SessionConfig session_config(const HostOptions& o) {
    SessionConfig c = session_config_from_process(o.module_path, o.rate, o.card_filter, o.card_log);
    c.sound = wants_sound(o);
    c.muted_channels = o.muted_channels;
    return c;
  }
  // Frames alone, and animated images, have no sound.
  static bool wants_sound(const HostOptions& o) {
    if (o.export_path.empty()) return false;
    const VideoFormat* format =
        video_format_for_extension(lower_extension(o.export_path), o.lossless);
    return !format || !is_animated_image(*format);
  }

  bool in_part(std::uint64_t n) const {
    return n >= static_cast<std::uint64_t>(options.from_frame) &&
           n <= static_cast<std::uint64_t>(options.to_frame);
  }
  int part_frames() const { return options.to_frame - options.from_frame + 1; }

  double part_seconds() const {
    return static_cast<double>(part_frames()) * MachineClock::DotsPerFrame / MachineClock::DotClock;
  }

  bool write_frames_to_folder();
  void warn_of_a_long_gif(const VideoFormat& format) const;
  void write_single_frame();
  bool open_export();
  void stop_after_last_frame();
  void finish_export();
};

// --frames DIR: each frame of the part as DIR/frame-NNNNN.png, named by its number in the show.
bool HeadlessRun::write_frames_to_folder() {
  const std::string& dir = options.frames_dir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    print_error_line(
        dir + ": cannot make the folder: " + (ec ? ec.message() : std::string("not a folder")));
    return false;
  }
  folder = std::make_unique<OutputFolder>(dir);
  if (!folder->error().empty()) {
    print_error_line(dir + ": cannot write into the folder: " + folder->error());
    return false;
  }
  try {
    pngs = std::make_unique<FramePngPool>(
        0, &stop, [this](const std::string& path, std::span<const std::uint8_t> bytes) {
          return folder->write(fs::path(path).filename().string(), bytes);
        });
  } catch (const std::runtime_error& e) {
    print_error_line(dir + ": " + e.what());
    return false;
  }
  session.on_frame([this, &dir](std::uint64_t n, const FrameImage& frame) {
    if (!in_part(n)) return true;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(n));
    // False once a frame could not be written: the show need not go on (finish() says why).
    return pngs->add((fs::path(dir) / name).string(), frame);
  });
  return true;
}

// --frame N --png FILE: one frame, whatever part the other outputs cover.
void HeadlessRun::write_single_frame() {
  const auto wanted = static_cast<std::uint64_t>(*options.frame);
  session.on_frame([this, wanted](std::uint64_t n, const FrameImage& frame) {
    if (n != wanted) return true;
    const std::string err = write_frame_png(options.png_path, frame);
    if (!err.empty()) failure = options.png_path + ": " + err;
    return err.empty();
  });
}

// --export FILE: the sound alone (.wav) or a video with its sound, of the part only.
bool HeadlessRun::open_export() {
  const std::string& path = options.export_path;
  const std::string ext = lower_extension(path);
  // The command line has refused any other extension than .wav and the video formats'.
  const VideoFormat* video_format = video_format_for_extension(ext, options.lossless);
  export_file = std::make_unique<OutputFile>(path);
  if (export_file->temp_path().empty()) {
    print_error_line(path + ": cannot be written: " + export_file->error());
    return false;
  }
  // The part's sound is exactly the samples of its frames: frame n's sound covers [(n-1) T, n T).
  const std::uint32_t rate = session.machine().config.sample_rate;
  const std::int64_t first_sample =
      units_before(MachineClock::retrace_start(options.from_frame - 1), rate);
  const std::int64_t end_sample = units_before(MachineClock::retrace_start(options.to_frame), rate);
  const std::int64_t sound_frames = end_sample - first_sample;
  SoundOutput* sound_target = nullptr;
  if (video_format) {
    std::string error;
    video = open_video_export({export_file->temp_path(), path, video_format, options.video_width,
                               options.video_height, rate, sound_frames, options.fps},
                              error);
    if (video && error.empty()) error = video->error();
    if (!error.empty()) {
      print_error_line(error);
      return false;
    }
    video->expect_pictures(part_frames());
    warn_of_a_long_gif(*video_format);
    progress =
        std::make_unique<ExportProgress>(fs::path(path).filename().string(), part_frames(),
                                         part_seconds(), ExportProgress::stderr_is_terminal());
    session.on_frame([this](std::uint64_t n, const FrameImage& frame) {
      if (!in_part(n)) return true;
      video->add_picture(frame);
      if (!video->error().empty()) {
        failure = video->error();
        return false;
      }
      progress->frames_done(static_cast<std::int64_t>(n) - options.from_frame + 1);
      return true;
    });
    if (is_animated_image(*video_format)) return true;
    sound_target = video.get();
  } else {
    wav = std::make_unique<WavWriter>(export_file->temp_path(), path, rate, sound_frames);
    sound_target = wav.get();
  }
  sound = std::make_unique<SoundRange>(*sound_target, first_sample, end_sample);
  session.on_sound(*sound);
  return true;
}

// A GIF holds every picture whole, with no codec to share what frames have in common: about 0.26
// MB a second at 320 x 240, growing with the area.
void HeadlessRun::warn_of_a_long_gif(const VideoFormat& format) const {
  constexpr double LongGifSeconds = 15;
  if (std::string(format.muxer) != "gif" || part_seconds() <= LongGifSeconds) return;
  const double megabytes =
      0.26 * part_seconds() * options.video_width * options.video_height / (320.0 * 240);
  char figures[80];
  std::snprintf(figures, sizeof figures, "a GIF of %.1f s may come to %.0f MB or so",
                part_seconds(), megabytes);
  print_error_line(options.export_path + ": warning: " + figures + "; --from and --to make a clip");
}

// Once every output has its last frame (and so the sound before it), the show need not go on.
void HeadlessRun::stop_after_last_frame() {
  int last = options.to_frame;
  if (options.frame && options.frames_dir.empty() && options.export_path.empty())
    last = *options.frame;
  else if (options.frame) last = std::max(last, *options.frame);
  if (last >= ShowFrames) return;
  session.on_frame(
      [last](std::uint64_t n, const FrameImage&) { return n < static_cast<std::uint64_t>(last); });
}

void HeadlessRun::finish_export() {
  if (!failure.empty()) return;
  if (wav && !wav->finish()) failure = wav->error();
  if (video) {
    if (video->pictures() != part_frames())
      failure = options.export_path + ": the show ended after " +
                std::to_string(video->pictures()) + " frames";
    else if (!video->finish()) failure = video->error();
  }
  if (!failure.empty()) return;
  if (const std::string err = export_file->commit(); !err.empty())
    failure = options.export_path + ": cannot be written: " + err;
}

// A failure told in its line: 128 + SIGXFSZ when a file grew past the size limit (ulimit -f), as a
// run that the limit stops, else 1.
int failure_status(const StopRequest& stop) {
  return stop.signal.load() == SIGXFSZ ? 128 + SIGXFSZ : 1;
}

}  // namespace

int run_headless(const HostOptions& options, StopRequest& stop) {
  if (options.inspect_frame) return run_inspect(options, stop);
  HeadlessRun run(options, stop);
  if (!options.frames_dir.empty() && !run.write_frames_to_folder()) return 1;
  if (options.frame) run.write_single_frame();
  if (!options.export_path.empty() && !run.open_export()) return failure_status(stop);
  run.stop_after_last_frame();

  // Sound alone is made without drawing the frames it does not depend on.
  if (run.wav && options.frames_dir.empty() && !options.frame) run.session.run_sound_only();
  else run.session.run();
  run.progress.reset();  // ends the bar's line before any message
  // The frames still being compressed (finish() returns at once when a stop is requested).
  if (run.pngs && run.failure.empty()) run.failure = run.pngs->finish();
  if (stop.requested()) {
    if (run.video) run.video->abandon();  // its error() is final then
    // Of the signals that stop a run only a file grown past the size limit (ulimit -f) is an error
    // to tell: the write it cut short says which file.
    if (stop.signal.load() == SIGXFSZ) {
      if (run.failure.empty() && run.wav) run.failure = run.wav->error();
      if (run.failure.empty() && run.video) run.failure = run.video->error();
      if (run.failure.empty()) run.failure = run.session.card_log_error();
      print_error_line(run.failure.empty() ? "a file grew past the limit on file sizes (ulimit -f)"
                                           : run.failure);
    }
    return exit_status_after(stop, 1);
  }
  if (run.export_file) run.finish_export();
  if (run.failure.empty()) run.failure = run.session.finish_card_log();
  if (!run.failure.empty()) {
    print_error_line(run.failure);
    // The last writes, of a file's index at its end, can be the ones past the size limit.
    return failure_status(stop);
  }
  return 0;
}

}  // namespace mode13
