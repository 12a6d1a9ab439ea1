#pragma once
// The DOS services the show uses: files, conventional memory, the environment block and exit.
// Each call reports failure the way DOS does, by a missing result; the callers decide what to
// ignore.
#include <cstdint>
#include <optional>
#include <span>

namespace mode13 {

using FileHandle = std::uint16_t;

class Dos {
 public:
  virtual ~Dos() = default;
  // Create a new file with normal attributes; fails if anything exists at the path.
  virtual std::optional<FileHandle> file_create_new(const char* path) = 0;
  virtual std::optional<std::uint16_t> file_write(FileHandle h, const std::uint8_t* data,
                                                  std::uint16_t count) = 0;
  virtual std::optional<FileHandle> file_open_read(const char* path) = 0;
  // Reads at most `count` bytes; the result is the number read.
  virtual std::optional<std::uint16_t> file_read(FileHandle h, std::uint8_t* destination,
                                                 std::uint16_t count) = 0;
  virtual bool file_seek_start(FileHandle h) = 0;
  virtual bool file_close(FileHandle h) = 0;
  virtual bool file_delete(const char* path) = 0;

  // Conventional memory, in 16-byte paragraphs.
  virtual bool resize_program_block(std::uint32_t paragraphs) = 0;
  virtual std::uint8_t* mem_alloc(std::uint32_t paragraphs) = 0;  // nullptr when it does not fit
  virtual void mem_free(std::uint8_t* block) = 0;

  // name=value strings, each NUL-terminated, ended by an empty string.
  virtual std::span<const char> environment_block() = 0;
  virtual void exit_program(std::uint8_t code) = 0;
};

}  // namespace mode13
