#pragma once
// A port bus that writes down what a driver does to the card at 0x220, one readable line per
// register access: "voice 3", "w8 RampControl=03", "w16 CurrentVolume=4E20", "r16 PositionHigh"
// (the read-back register 0x8A), "dram 7F", "mix 01", "delay" (six reads of the mix control port),
// "in 006". A register number the chip does not use shows in hex.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/gf1_registers.h"
#include "platform/port_bus.h"

namespace mode13::testing {

class RecordingGus final : public PortBus {
 public:
  static constexpr std::uint16_t Base = 0x220;

  void out8(std::uint16_t port, std::uint8_t value) override {
    mix_reads_ = 0;
    switch (port - Base) {
      case gf1::port::VoiceSelect:
        add("voice %d", value);
        break;
      case gf1::port::RegisterSelect:
        reg_ = value;
        break;
      case gf1::port::DataHigh:
        add("w8 %s=%02X", name().c_str(), value);
        break;
      case gf1::port::DramData:
        add("dram %02X", value);
        break;
      case gf1::port::MixControl:
        add("mix %02X", value);
        break;
      default:
        add("out8 %03X=%02X", port, value);
        break;
    }
  }
  void out16(std::uint16_t port, std::uint16_t value) override {
    mix_reads_ = 0;
    if (port - Base == gf1::port::DataLow) add("w16 %s=%04X", name().c_str(), value);
    else add("out16 %03X=%04X", port, value);
  }
  std::uint8_t in8(std::uint16_t port) override {
    if (port - Base == gf1::port::MixControl) {
      if (++mix_reads_ == 6) {
        add("delay");
        mix_reads_ = 0;
      }
      return 0xFF;
    }
    mix_reads_ = 0;
    if (port - Base == gf1::port::DataHigh) add("r8 %s", name().c_str());
    else add("in %03X", port - Base);
    return 0;
  }
  std::uint16_t in16(std::uint16_t port) override {
    mix_reads_ = 0;
    if (port - Base == gf1::port::DataLow) {
      add("r16 %s", name().c_str());
      const auto it = read16_values.find(reg_);
      return it == read16_values.end() ? 0 : it->second;
    }
    add("in16 %03X", port - Base);
    return 0;
  }

  std::vector<std::string> log;
  std::map<std::uint8_t, std::uint16_t> read16_values;  // what a 16-bit register read returns

 private:
  std::string name() const {
    if (const char* n = gf1::register_name(reg_)) return n;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", reg_);
    return hex;
  }
  template <typename... Args>
  void add(const char* format, Args... args) {
    char line[48];
    std::snprintf(line, sizeof line, format, args...);
    log.emplace_back(line);
  }
  std::uint8_t reg_ = 0;
  int mix_reads_ = 0;
};

}  // namespace mode13::testing
