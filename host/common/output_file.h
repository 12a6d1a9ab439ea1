#pragma once
// Outputs are written under a temporary name beside their target and renamed into place only when
// complete, so a failed or interrupted write never leaves a partial file under the asked name,
// never touches a file already there before the new one is whole, and never follows a symbolic
// link: the link itself is replaced.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/common/stop_request.h"

namespace mode13 {

class OutputFile {
 public:
  // With `keep_open`, fd() is open for writing on the temporary file until commit; otherwise the
  // writer opens temp_path() itself. Without `replaces` the target is not looked at: the caller
  // puts the temporary file under a name of its own choosing (and removes nothing).
  explicit OutputFile(std::string target, bool keep_open = false, bool replaces = true);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file, created empty and exclusively; empty on failure. It takes the permissions
  // of the file it is to replace, or 0666 less the umask for a new one. Its name is the target's
  // with a dot before and six random characters after, cut so as to stay within the longest name
  // the system allows.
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

// A character device, FIFO or socket that `path` names, or the system's name for a descriptor
// already open (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N): these are written as they
// stand, never replaced. `fd` is a descriptor of its own for writing (the caller closes it), or -1
// with `error` saying why. A FIFO without a reader is waited for until `stop` is requested.
struct OutputStream {
  int fd = -1;
  std::string error;
};
// Empty when `path` is none of these (a file, a link to one, or nothing is there).
std::optional<OutputStream> open_output_stream(const std::string& path,
                                               const StopRequest* stop = nullptr);

// Writes `bytes` as the whole of `path`: a stream (see open_output_stream) as it stands, where a
// failed write removes nothing; anything else through an OutputFile. Returns an empty string or
// the reason.
std::string write_output_file(const std::string& path, std::span<const std::uint8_t> bytes,
                              const StopRequest* stop = nullptr);

// Everything, or the reason it stopped. A signal that interrupts a write to a pipe or a device
// ends it: the signal is a request to stop, not something to wait out.
std::string write_all(int fd, std::span<const std::uint8_t> bytes);

// A folder that many files are written into, each whole under its name or not at all (frames).
// Each file is made nameless in the folder (O_TMPFILE) and linked under its name only once
// complete, so a run that ends at any moment leaves nothing behind it and every new file costs
// four system calls. A regular file or a symbolic link already under the name is replaced (the
// link, not what it points to), keeping a file's permissions; anything else there (a folder, a
// device, a FIFO) is refused and left as it is. Where the system cannot make nameless files, a
// temporary name beside the target does the same in a few more calls.
class OutputFolder {
 public:
  explicit OutputFolder(const std::string& path);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::string& error() const { return error_; }  // why the folder cannot be written into
  // Writes `bytes` as the whole of the folder's file `name`; returns an empty string or the reason.
  std::string write(const std::string& name, std::span<const std::uint8_t> bytes);

 private:
  std::string link_in(int fd, const std::string& name);

  std::string path_;
  int dir_ = -1;
  unsigned counter_ = 0;  // for the temporary names of files that replace others
  bool nameless_ = true;  // the system makes nameless files here
  std::string error_;
};

}  // namespace mode13
