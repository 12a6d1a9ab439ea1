#pragma once
// An output written under a temporary name beside its target and renamed into place only when it is
// complete, so a failed or interrupted export never leaves a partial file under the asked name.
#include <string>

namespace mode13 {

class OutputFile {
 public:
  explicit OutputFile(std::string target);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file, created empty and exclusively (mode 0644 less the umask); empty on failure.
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }
  const std::string& error() const { return error_; }  // why the temporary file could not be made
  // Renames the temporary file to the target; returns an empty string or the reason it failed.
  std::string commit();

 private:
  std::string target_;
  std::string temp_;
  std::string error_;
  bool committed_ = false;
};

}  // namespace mode13
