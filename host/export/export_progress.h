#pragma once
// A progress bar on stderr for a long export (frames done, speed, time left), drawn only when
// stderr is a terminal so logs and pipes stay clean.
#include <chrono>
#include <cstdint>
#include <string>

namespace mode13 {

class ExportProgress {
 public:
  // `enabled` is normally stderr_is_terminal(); `show_seconds` is what `total` frames last.
  ExportProgress(std::string name, std::int64_t total, double show_seconds, bool enabled);
  ~ExportProgress();  // ends the bar's line if one was drawn
  ExportProgress(const ExportProgress&) = delete;
  ExportProgress& operator=(const ExportProgress&) = delete;

  // Frames 1..done are encoded; redraws at most a few times a second, and always at the last frame.
  void frames_done(std::int64_t done);

  // The bar's text for `done` frames after `elapsed` seconds (without the leading carriage return).
  static std::string line(const std::string& name, std::int64_t done, std::int64_t total,
                          double show_seconds, double elapsed);

  static bool stderr_is_terminal();

 private:
  std::string name_;
  std::int64_t total_;
  double show_seconds_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace mode13
