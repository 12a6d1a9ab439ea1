#pragma once
// The DOS stand-in on host files and host memory. Files are created exclusively (never replacing or
// following anything at the name) and readable only by their owner; memory comes from a budget of
// conventional memory so that the out-of-memory paths behave as on the old machine.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace mode13 {

struct DosConfig {
  // 640 KiB of conventional memory; the program holds all of it until it shrinks its block.
  std::uint32_t conventional_bytes = 640 * 1024;
  std::vector<std::string> environment;  // name=value strings, in order
  // Asked while a read waits on a pipe or a device that has nothing yet; true ends the read there,
  // so a request to stop is never held up by a file that does not come.
  std::function<bool()> stop_requested;
};

// The environment block DOS hands a program: each name=value string NUL-terminated, ended by an
// empty one.
std::vector<char> environment_block_of(const std::vector<std::string>& environment);

class DosStandIn final : public Dos {
 public:
  explicit DosStandIn(DosConfig config);
  ~DosStandIn() override;

  std::optional<FileHandle> file_create_new(const char* path) override;
  std::optional<std::uint16_t> file_write(FileHandle h, const std::uint8_t* data,
                                          std::uint16_t count) override;
  std::optional<FileHandle> file_open_read(const char* path) override;
  std::optional<std::uint16_t> file_read(FileHandle h, std::uint8_t* destination,
                                         std::uint16_t count) override;
  bool file_seek_start(FileHandle h) override;
  bool file_close(FileHandle h) override;
  bool file_delete(const char* path) override;

  bool resize_program_block(std::uint32_t paragraphs) override;
  std::uint8_t* mem_alloc(std::uint32_t paragraphs) override;
  void mem_free(std::uint8_t* block) override;

  std::span<const char> environment_block() override { return environment_; }
  void exit_program(std::uint8_t code) override { exit_code_ = code; }

  std::optional<std::uint8_t> exit_code() const { return exit_code_; }
  std::uint32_t free_bytes() const;
  std::size_t open_files() const { return files_.size(); }
  std::size_t live_blocks() const { return blocks_.size(); }
  std::uint64_t bytes_read() const { return bytes_read_; }  // by every file_read so far

 private:
  std::uint32_t conventional_bytes_;
  std::uint32_t program_bytes_;
  std::uint32_t allocated_bytes_ = 0;
  std::function<bool()> stop_requested_;
  std::map<FileHandle, int> files_;  // DOS handle -> host descriptor
  std::uint64_t bytes_read_ = 0;
  std::map<std::uint8_t*, std::pair<std::unique_ptr<std::uint8_t[]>, std::uint32_t>> blocks_;
  std::vector<char> environment_;
  std::optional<std::uint8_t> exit_code_;
  FileHandle next_handle_ = 5;  // 0..4 are the standard devices
};

}  // namespace mode13
