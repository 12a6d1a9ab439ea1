#pragma once
// Outputs are written under a temporary name beside their target and renamed into place only when
// complete, so a failed or interrupted write never leaves a partial file under the asked name,
// never touches a file already there before the new one is whole, and never follows a symbolic
// link: the link itself is replaced.
#include <cstdint>
#include <span>
#include <string>

namespace mode13 {

class OutputFile {
 public:
  // With `keep_open`, fd() is open for writing on the temporary file until commit; otherwise the
  // writer opens temp_path() itself.
  explicit OutputFile(std::string target, bool keep_open = false);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file, created empty and exclusively; empty on failure. It takes the permissions
  // of the file it is to replace, or 0666 less the umask for a new one.
  const std::string& temp_path() const { return temp_; }
  int fd() const { return fd_; }
  const std::string& target() const { return target_; }
  const std::string& error() const { return error_; }  // why the temporary file could not be made
  // Closes and renames the temporary file to the target; returns an empty string or the reason.
  std::string commit();

 private:
  std::string target_;
  std::string temp_;
  std::string error_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes `bytes` as the whole of `path`, through an OutputFile. A character device or a pipe the
// path names (a terminal, /dev/null, a FIFO, /dev/stdout or /dev/fd/N) is written to as it is: it
// is never replaced, and a failed write removes nothing. Returns an empty string or the reason.
std::string write_output_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace mode13
