/*
 * Writes a header with a data size of zero, appends samples as they come, and has finish() go back
 * and rewrite the header with the real size. The first failure is kept and turns later writes into
 * no-ops. Without finish() the sizes stay zero, since the destructor just closes the file.
 */
#include "host/export/wav_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

namespace mode13 {

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v));
  put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::array<std::uint8_t, 44> wav_header(std::uint32_t rate, std::uint32_t data_bytes) {
  std::array<std::uint8_t, 44> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // This size counts what follows the field: the other 36 header bytes and the data, so 1000
  // frames give 4036.
  put32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);
  put16(h.data() + 20, 1);  // PCM
  put16(h.data() + 22, 2);  // stereo
  put32(h.data() + 24, rate);
  // Bytes a second at 4 bytes a stereo frame: a rate of 48000 gives 192000.
  put32(h.data() + 28, rate * 4);
  put16(h.data() + 32, 4);
  put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, data_bytes);
  return h;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, const std::string& name, std::uint32_t rate,
                     std::int64_t frame_limit)
    : path_(name), rate_(rate), limit_(frame_limit) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    fail("cannot be written");
    return;
  }
  const auto h = wav_header(rate_, 0);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) fail("cannot be written");
}

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

void WavWriter::fail(const char* what) {
  if (error_.empty())
    error_ = path_ + ": " + what + (errno ? std::string(": ") + std::strerror(errno) : "");
}

void WavWriter::write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) {
  if (!file_ || !error_.empty()) return;
  // With a limit of 1000 and 900 written, a block of 512 is cut to 100.
  const std::int64_t room = limit_ - frames_;
  const std::size_t n =
      room <= 0 ? 0 : std::min<std::size_t>(frames, static_cast<std::size_t>(room));
  if (n == 0) return;
  // The file is little-endian; so is every machine this builds for, checked once here.
  static_assert(std::endian::native == std::endian::little);
  if (std::fwrite(interleaved_stereo, 4, n, file_) != n) fail("cannot be written");
  frames_ += static_cast<std::int64_t>(n);
}

bool WavWriter::finish() {
  if (!file_) return false;
  if (error_.empty()) {
    const auto h = wav_header(rate_, static_cast<std::uint32_t>(frames_ * 4));
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(h.data(), 1, h.size(), file_) != h.size())
      fail("cannot be written");
  }
  // Cleared so that a failed close does not report the errno of an earlier call.
  errno = 0;
  if (std::fclose(file_) != 0) fail("cannot be written");
  file_ = nullptr;
  return error_.empty();
}

}  // namespace mode13
