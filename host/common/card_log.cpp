#include "host/common/card_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/gus_access_line.h"

namespace mode13 {

CardLog::CardLog(const std::string& path, const MachineClock& clock, const StopRequest* stop)
    : clock_(clock), path_(path) {
  int fd = -1;
  if (auto stream = open_output_stream(path, stop)) {
    if (stream->fd < 0) {
      error_ = path + ": " + stream->error;
      return;
    }
    fd = stream->fd;
  } else {
    file_ = std::make_unique<OutputFile>(path, true);
    if (file_->fd() < 0) {
      error_ = path + ": " + file_->error();
      return;
    }
    fd = ::fcntl(file_->fd(), F_DUPFD_CLOEXEC, 3);
  }
  out_ = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!out_) {
    if (fd >= 0) ::close(fd);
    error_ = path + ": " + std::strerror(errno);
  }
}

CardLog::~CardLog() {
  if (out_) std::fclose(out_);
}

void CardLog::port_access(const GusPortAccess& a) {
  if (!out_) return;
  // The clock counts the interrupts of the running timer; the log goes on counting after it stops.
  interrupts_ = std::max<std::uint64_t>(interrupts_, clock_.timer_interrupts());
  const std::string line = gus_access_line(interrupts_, a);
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  // The first write that failed says why (a full disk, a file past the size limit).
  if (error_.empty() && std::ferror(out_)) error_ = path_ + ": " + std::strerror(errno);
}

std::string CardLog::finish() {
  if (!out_) return error_;
  bool written = std::fflush(out_) == 0 && !std::ferror(out_);
  written = std::fclose(out_) == 0 && written;
  out_ = nullptr;
  if (!written) return error_.empty() ? path_ + ": " + std::strerror(errno) : error_;
  const std::string failure = file_ ? file_->commit() : "";
  return failure.empty() ? "" : path_ + ": " + failure;
}

}  // namespace mode13
