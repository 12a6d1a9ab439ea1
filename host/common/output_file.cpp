#include "host/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mode13 {

namespace {

std::string reason(int error) { return std::strerror(error); }

// The descriptor a path names as the system's name for an open stream (/dev/stdout, /dev/fd/3,
// ...). These are links into /proc; replacing them would break the system's names, and following
// them reopens a file the shell has already opened (and truncated or not) as the user asked.
std::optional<int> descriptor_named(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
  }
  return std::nullopt;
}

// Everything, or the reason it stopped. A signal that interrupts a write to a pipe or a device
// ends it: the signal is a request to stop, not something to wait out.
std::string write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return reason(errno);
    if (n == 0) return reason(EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// A device or pipe named by the user is written as it stands; opened without following a link and
// without creating or truncating anything. Empty optional: the path is not one.
std::optional<std::string> write_to_stream(const std::string& path,
                                           std::span<const std::uint8_t> bytes) {
  if (const auto fd = descriptor_named(path)) return write_all(*fd, bytes);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return reason(errno);
  // Whatever sits there now must still be a stream: a file put in its place is not written into.
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string why = write_all(fd, bytes);
  if (::close(fd) != 0 && why.empty()) why = reason(errno);
  return why;
}

}  // namespace

OutputFile::OutputFile(std::string target, bool keep_open) : target_(std::move(target)) {
  if (target_.empty()) {
    error_ = reason(ENOENT);
    return;
  }
  // What is there now decides the permissions, and whether it may be replaced at all. A symbolic
  // link is looked at, not through: it is replaced by the new file.
  mode_t mode = 0;
  struct stat st {};
  if (::lstat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error_ = "is a folder";
      return;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      error_ = "is a device or a pipe, not a file";
      return;
    }
    if (S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    error_ = reason(errno);
    return;
  }
  if (mode == 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const std::filesystem::path t(target_);
  const std::filesystem::path dir =
      t.has_parent_path() ? t.parent_path() : std::filesystem::path(".");
  std::string name = dir.string();
  name += "/.";
  name += t.filename().string();
  name += ".XXXXXX";
  std::vector<char> tmpl(name.begin(), name.end());
  tmpl.push_back('\0');
  // mkstemp creates the name exclusively: nothing of anyone else's is opened or replaced.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = reason(errno);
    return;
  }
  ::fchmod(fd, mode);
  temp_ = tmpl.data();
  if (keep_open) fd_ = fd;
  else ::close(fd);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::string OutputFile::commit() {
  if (temp_.empty()) return error_;
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return reason(errno);
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) return reason(errno);
  committed_ = true;
  return {};
}

std::string write_output_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (auto streamed = write_to_stream(path, bytes)) return *streamed;
  OutputFile out(path, true);
  if (out.temp_path().empty()) return out.error();
  if (std::string why = write_all(out.fd(), bytes); !why.empty()) return why;
  return out.commit();
}

}  // namespace mode13
