/*
 * Redraws one line on stderr in place as frames are encoded. A count passed to frames_done goes
 * through a time gate, then line() turns it and the seconds since construction into text, written
 * without a newline. The first draw sets drawn_, which has the destructor end the line.
 */
#include "host/export/export_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace mode13 {

ExportProgress::ExportProgress(std::string name, std::int64_t total, double show_seconds,
                               bool enabled)
    : name_(std::move(name)), total_(total), show_seconds_(show_seconds), enabled_(enabled) {}

ExportProgress::~ExportProgress() {
  if (drawn_) std::fputc('\n', stderr);
}

bool ExportProgress::stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string ExportProgress::line(const std::string& name, std::int64_t done, std::int64_t total,
                                 double show_seconds, double elapsed) {
  constexpr int Width = 24;
  // A total of zero counts as complete, which avoids the division; the clamp keeps filled within 0
  // to 24, so the number of dashes cannot go negative and wrap to a huge size.
  const double part =
      total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0)
                : 1.0;
  const int filled = static_cast<int>(part * Width);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(Width - filled), '-');
  // Speed as a multiple of real time, the time left from the speed so far.
  const double speed = elapsed > 0 ? part * show_seconds / elapsed : 0.0;
  char text[256];
  if (done >= total) {
    std::snprintf(text, sizeof text, "%s [%s] %lld/%lld frames  %.1fx  done in %.0f s",
                  name.c_str(), bar.c_str(), static_cast<long long>(done),
                  static_cast<long long>(total), speed, elapsed);
  } else {
    // 25 of 100 frames after 10 s leave 10 * 0.75 / 0.25 = 30 s, shown as 0:30; with no frame done
    // it shows 0:00.
    const double left = part > 0 ? elapsed * (1 - part) / part : 0.0;
    const int left_s = static_cast<int>(left + 0.5);
    std::snprintf(text, sizeof text, "%s [%s] %lld/%lld frames  %.1fx  %d:%02d left", name.c_str(),
                  bar.c_str(), static_cast<long long>(done), static_cast<long long>(total), speed,
                  left_s / 60, left_s % 60);
  }
  return text;
}

void ExportProgress::frames_done(std::int64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first draw and the final count skip the wait, so the closing figures appear however soon
  // they come.
  if (done < total_ && drawn_ && now - last_draw_ < std::chrono::milliseconds(200)) return;
  last_draw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // Erase to the end of the line: the new text may be shorter than the last.
  std::fprintf(stderr, "\r%s\033[K", line(name_, done, total_, show_seconds_, elapsed).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace mode13
