#include "host/window/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/common/output_file.h"
#include "host/common/png_frame.h"

namespace mode13 {

namespace {

std::string write_all(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd);
      return why;
    }
    at += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

Screenshot save_screenshot(const std::string& folder, std::uint64_t n, const FrameImage& frame) {
  Screenshot shot;
  std::vector<std::uint8_t> png;
  try {
    png = encode_frame_png(frame);
  } catch (const std::exception& e) {
    shot.error = e.what();
    return shot;
  }
  char base[40];
  std::snprintf(base, sizeof base, "mode13-frame-%05llu", static_cast<unsigned long long>(n));
  const std::string stem = (folder.empty() ? std::string(".") : folder) + "/" + base;
  // The temporary file is linked under the first free name below: whatever is at the first one (a
  // file, a folder, a FIFO) is passed over, not refused.
  OutputFile temp(stem + ".png", false, false);
  if (temp.temp_path().empty()) {
    shot.error = stem + ".png: " + temp.error();
    return shot;
  }
  if (const std::string err = write_all(temp.temp_path(), png); !err.empty()) {
    shot.error = stem + ".png: " + err;
    return shot;
  }
  // link() never replaces: a name already taken, by a file or a link, gives EEXIST.
  for (int k = 1; k < 1000; ++k) {
    const std::string name = k == 1 ? stem + ".png" : stem + "-" + std::to_string(k) + ".png";
    if (::link(temp.temp_path().c_str(), name.c_str()) == 0) {
      shot.path = name;
      return shot;  // the temporary name goes with `temp`
    }
    if (errno != EEXIST) {
      shot.error = name + ": " + std::strerror(errno);
      return shot;
    }
  }
  shot.error = stem + ".png: no free name";
  return shot;
}

}  // namespace mode13
