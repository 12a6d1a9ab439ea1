#pragma once
// What the module fuzzers share: the input as a file that the DOS stand-in opens by name like any
// other, and a watch on the card's DRAM uploads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gf1_registers.h"
#include "platform/machine.h"
#include "player/player.h"

namespace mode13::fuzz {

// The show keeps this many paragraphs for itself; the rest is the player's.
constexpr std::uint32_t ProgramParagraphs = 0x5800;
// A low output rate keeps the card's resampling cheap; the chip mixes at its own rate whatever it
// is.
constexpr std::uint32_t SampleRate = 2000;
// The loader uploads every byte a sample claims, zeros past the file's end, one port sequence per
// byte: a few KiB of header could claim 2 MiB and take a thousand times as long as the bytes it
// holds. An input goes no further once its uploads pass what the longest input fuzz/run-fuzzer
// makes could hold (the loader tests cover the longest samples and a full DRAM).
constexpr std::uint32_t UploadBudget = 4096;

// Thrown through the loader once an input's uploads pass the budget.
struct UploadBudgetSpent {};

// The module's bytes live in a memory file, rewritten for every input.
class ModuleFile {
 public:
  const char* hold(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return path_.c_str();
  }

 private:
  int fd_ = ::memfd_create("module", MFD_CLOEXEC);
  std::string path_ = "/proc/self/fd/" + std::to_string(fd_);
};

// Sits between the player and the card and follows the DRAM address the player sets before every
// byte: each upload must land on the byte after the one before, from address 0 on and inside the
// DRAM, so no sample overwrites another or wraps around to the first.
class DramWatch final : public PortBus {
 public:
  DramWatch(PortBus& card, std::uint16_t base) : card_(card), base_(base) {}

  void out8(std::uint16_t port, std::uint8_t value) override {
    switch (port - base_) {
      case gf1::port::RegisterSelect:
        selected_ = value;
        break;
      case gf1::port::DataLow:
        low_ = value;
        break;
      case gf1::port::DataHigh:
        take(static_cast<std::uint16_t>(value << 8 | low_), value);
        break;
      case gf1::port::DramData:
        upload();
        break;
      default:
        break;
    }
    card_.out8(port, value);
  }
  void out16(std::uint16_t port, std::uint16_t value) override {
    if (port - base_ == gf1::port::DataLow) take(value, static_cast<std::uint8_t>(value >> 8));
    card_.out16(port, value);
  }
  std::uint8_t in8(std::uint16_t port) override { return card_.in8(port); }
  std::uint16_t in16(std::uint16_t port) override { return card_.in16(port); }

  std::uint32_t uploaded() const { return uploaded_; }

 private:
  // A data write completes the selected register: the word for the low address, the byte for the
  // bank.
  void take(std::uint16_t word, std::uint8_t byte) {
    if (selected_ == gf1::reg::DramAddressLow) address_ = (address_ & 0xFF'0000) | word;
    if (selected_ == gf1::reg::DramAddressHigh)
      address_ = static_cast<std::uint32_t>(byte) << 16 | (address_ & 0xFFFF);
  }
  void upload() {
    if (address_ != uploaded_ || address_ >= gf1::DramBytes) std::abort();
    if (++uploaded_ > UploadBudget) throw UploadBudgetSpent{};
  }

  PortBus& card_;
  std::uint16_t base_;
  std::uint8_t selected_ = 0;
  std::uint8_t low_ = 0;
  std::uint32_t address_ = 0;
  std::uint32_t uploaded_ = 0;
};

}  // namespace mode13::fuzz
