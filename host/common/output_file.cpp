#include "host/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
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

// What OutputFolder::link_in says when the system cannot name a nameless file.
const std::string NoNamelessLink = "no way to link a nameless file in";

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

// A device or pipe named by the user is opened as it stands, without following a link and
// without creating or truncating anything. A FIFO with no reader yet is opened without blocking,
// again and again, so that a stop ends the wait on any thread.
std::optional<OutputStream> open_named_stream(const std::string& path, const StopRequest* stop) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return std::nullopt;
  const int flags = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), flags | (S_ISFIFO(st.st_mode) && stop ? O_NONBLOCK : 0));
    if (fd >= 0 || errno != ENXIO || !S_ISFIFO(st.st_mode) || !stop) break;
    if (stop->requested()) return OutputStream{-1, reason(EINTR)};
    ::usleep(20'000);
  }
  if (fd < 0) return OutputStream{-1, reason(errno)};
  // Whatever sits there now must still be a stream: a file put in its place is not written into.
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Written as any pipe is, once a reader is there.
  if (S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return OutputStream{fd, {}};
}

// `name` with a dot before it and `suffix` after, the name cut so that the whole stays within the
// longest name a folder holds.
std::string temporary_name(const std::string& name, const std::string& suffix) {
  const std::size_t room = NAME_MAX - 1 - suffix.size();
  std::string temp(1, '.');
  temp.append(name, 0, std::min(name.size(), room));
  temp.append(suffix);
  return temp;
}

// `bytes` as the whole of `path`, through an OutputFile; an empty string or the reason.
std::string write_through_temporary(const std::string& path, std::span<const std::uint8_t> bytes) {
  OutputFile out(path, true);
  if (out.temp_path().empty()) return out.error();
  if (std::string why = write_all(out.fd(), bytes); !why.empty()) return why;
  return out.commit();
}

}  // namespace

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

std::optional<OutputStream> open_output_stream(const std::string& path, const StopRequest* stop) {
  if (const auto fd = descriptor_named(path)) {
    const int own = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    return own >= 0 ? OutputStream{own, {}} : OutputStream{-1, reason(errno)};
  }
  return open_named_stream(path, stop);
}

OutputFile::OutputFile(std::string target, bool keep_open, bool replaces)
    : target_(std::move(target)) {
  if (target_.empty()) {
    error_ = reason(ENOENT);
    return;
  }
  // What is there now decides the permissions, and whether it may be replaced at all. A symbolic
  // link is looked at, not through: it is replaced by the new file.
  mode_t mode = 0;
  struct stat st {};
  if (!replaces) {
  } else if (::lstat(target_.c_str(), &st) == 0) {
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
  const std::string name = dir.string() + "/" + temporary_name(t.filename().string(), ".XXXXXX");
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

std::string write_output_file(const std::string& path, std::span<const std::uint8_t> bytes,
                              const StopRequest* stop) {
  if (auto stream = open_output_stream(path, stop)) {
    if (stream->fd < 0) return stream->error;
    std::string why = write_all(stream->fd, bytes);
    if (::close(stream->fd) != 0 && why.empty()) why = reason(errno);
    return why;
  }
  return write_through_temporary(path, bytes);
}

OutputFolder::OutputFolder(const std::string& path) : path_(path) {
  dir_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) error_ = reason(errno);
}

OutputFolder::~OutputFolder() {
  if (dir_ >= 0) ::close(dir_);
}

std::string OutputFolder::write(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (dir_ < 0) return error_;
  if (nameless_) {
    const int fd = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      std::string why = write_all(fd, bytes);
      if (why.empty()) why = link_in(fd, name);
      ::close(fd);
      if (why != NoNamelessLink) return why;
    }
    // This file system (or the system) has no nameless files, or no way to name one here.
    nameless_ = false;
  }
  return write_through_temporary(path_ + "/" + name, bytes);
}

// The nameless file `fd` under `name`, whole, in one step.
std::string OutputFolder::link_in(int fd, const std::string& name) {
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  const auto link_as = [&](const std::string& as) {
    if (::linkat(AT_FDCWD, proc, dir_, as.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc, only a process that may read any folder may link a descriptor in.
    if (errno == ENOENT && ::linkat(fd, "", dir_, as.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
  };
  int error = link_as(name);
  if (error == 0) return {};
  if (error == ENOENT || error == EPERM) return NoNamelessLink;
  if (error != EEXIST) return reason(error);
  // Something is there already: a file or a link is replaced, anything else left alone.
  struct stat st {};
  if (::fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return reason(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return "is a device or a pipe, not a file";
  if (S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 0777);
  // Under a name of its own first, then renamed over the old one: never a moment without a file.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    // Unique enough: a name already taken is never replaced (EEXIST), only passed over.
    std::snprintf(suffix, sizeof suffix, ".%06x",
                  (static_cast<unsigned>(::getpid()) * 7919u + ++counter_) & 0xffffffu);
    const std::string temp = temporary_name(name, suffix);
    error = link_as(temp);
    if (error == EEXIST) continue;
    if (error != 0) return reason(error);
    if (::renameat(dir_, temp.c_str(), dir_, name.c_str()) == 0) return {};
    error = errno;
    ::unlinkat(dir_, temp.c_str(), 0);
    return reason(error);
  }
  return reason(EEXIST);
}

}  // namespace mode13
