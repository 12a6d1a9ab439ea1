/*
 * The constructor creates the temporary file, then commit() renames it or the destructor unlinks
 * it.
 */
#include "host/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace mode13 {

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  const std::filesystem::path t(target_);
  // A bare "show.mp4" has no parent, so its template becomes "./.show.mp4.XXXXXX"; staying in the
  // target's directory lets rename() work, as it cannot cross file systems.
  const std::filesystem::path dir = t.has_parent_path() ? t.parent_path() : std::filesystem::path(".");
  std::string name = dir.string();
  name += "/.";
  name += t.filename().string();
  name += ".XXXXXX";
  // mkstemp() writes the chosen name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> tmpl(name.begin(), name.end());
  tmpl.push_back('\0');
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  // mkstemp makes the file private; an export is an ordinary file for its owner's tools.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  temp_ = tmpl.data();
}

OutputFile::~OutputFile() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::string OutputFile::commit() {
  if (temp_.empty()) return error_;
  // On failure committed_ stays false, so the destructor still removes the temporary file.
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) return std::strerror(errno);
  committed_ = true;
  return {};
}

}  // namespace mode13
