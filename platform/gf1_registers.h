#pragma once
// The GF1's port offsets and register numbers, shared by the card's stand-in and its driver.
#include <cstdint>

namespace mode13::gf1 {

// Ports, as offsets from the card's base port.
namespace port {
constexpr std::uint16_t MixControl = 0x000;  // write 1: line out on; 3: line out and line in off
constexpr std::uint16_t IrqStatus = 0x006;
constexpr std::uint16_t VoiceSelect = 0x102;
constexpr std::uint16_t RegisterSelect = 0x103;
constexpr std::uint16_t DataLow = 0x104;  // a 16-bit access here reaches DataHigh too
constexpr std::uint16_t DataHigh = 0x105;
constexpr std::uint16_t DramData = 0x107;
}  // namespace port

// Voice registers act on the voice chosen through VoiceSelect; 0x80 + r reads voice register r
// back.
namespace reg {
constexpr std::uint8_t VoiceControl = 0x00;
constexpr std::uint8_t FrequencyControl = 0x01;
constexpr std::uint8_t LoopStartHigh = 0x02;
constexpr std::uint8_t LoopStartLow = 0x03;
constexpr std::uint8_t LoopEndHigh = 0x04;
constexpr std::uint8_t LoopEndLow = 0x05;
constexpr std::uint8_t RampRate = 0x06;
constexpr std::uint8_t RampStart = 0x07;
constexpr std::uint8_t RampEnd = 0x08;
constexpr std::uint8_t CurrentVolume = 0x09;
constexpr std::uint8_t PositionHigh = 0x0A;
constexpr std::uint8_t PositionLow = 0x0B;
constexpr std::uint8_t PanPosition = 0x0C;
constexpr std::uint8_t RampControl = 0x0D;
constexpr std::uint8_t ActiveVoices = 0x0E;
constexpr std::uint8_t DmaControl = 0x41;
constexpr std::uint8_t DramAddressLow = 0x43;
constexpr std::uint8_t DramAddressHigh = 0x44;
constexpr std::uint8_t TimerControl = 0x45;
constexpr std::uint8_t SamplingControl = 0x49;
constexpr std::uint8_t Reset = 0x4C;
constexpr std::uint8_t ReadBack = 0x80;  // added to a voice register number to read it
constexpr std::uint8_t IrqSource = 0x8F;
}  // namespace reg

// A port's name, by its offset from the base; null for an offset the card does not answer.
constexpr const char* port_name(std::uint16_t offset) {
  switch (offset) {
    case port::MixControl:
      return "MixControl";
    case port::IrqStatus:
      return "IrqStatus";
    case port::VoiceSelect:
      return "VoiceSelect";
    case port::RegisterSelect:
      return "RegisterSelect";
    case port::DataLow:
      return "DataLow";
    case port::DataHigh:
      return "DataHigh";
    case port::DramData:
      return "DramData";
    default:
      return nullptr;
  }
}

// A register's name; 0x80 + r reads voice register r back and is named after it. Null for a number
// the chip does not use.
constexpr const char* register_name(std::uint8_t r) {
  switch (r) {
    case reg::VoiceControl:
      return "VoiceControl";
    case reg::FrequencyControl:
      return "FrequencyControl";
    case reg::LoopStartHigh:
      return "LoopStartHigh";
    case reg::LoopStartLow:
      return "LoopStartLow";
    case reg::LoopEndHigh:
      return "LoopEndHigh";
    case reg::LoopEndLow:
      return "LoopEndLow";
    case reg::RampRate:
      return "RampRate";
    case reg::RampStart:
      return "RampStart";
    case reg::RampEnd:
      return "RampEnd";
    case reg::CurrentVolume:
      return "CurrentVolume";
    case reg::PositionHigh:
      return "PositionHigh";
    case reg::PositionLow:
      return "PositionLow";
    case reg::PanPosition:
      return "PanPosition";
    case reg::RampControl:
      return "RampControl";
    case reg::ActiveVoices:
      return "ActiveVoices";
    case reg::DmaControl:
      return "DmaControl";
    case reg::DramAddressLow:
      return "DramAddressLow";
    case reg::DramAddressHigh:
      return "DramAddressHigh";
    case reg::TimerControl:
      return "TimerControl";
    case reg::SamplingControl:
      return "SamplingControl";
    case reg::Reset:
      return "Reset";
    case reg::IrqSource:
      return "IrqSource";
    default:
      break;
  }
  if (r > reg::ReadBack && r < reg::IrqSource)
    return register_name(static_cast<std::uint8_t>(r - reg::ReadBack));
  if (r == reg::ReadBack) return "VoiceControl";
  return nullptr;
}

// VoiceControl and RampControl bits.
namespace control {
constexpr std::uint8_t Stopped = 0x01;
constexpr std::uint8_t Stop = 0x02;
constexpr std::uint8_t SixteenBit = 0x04;  // voices only; never used by the show
constexpr std::uint8_t RollOver = 0x04;    // ramps only
constexpr std::uint8_t Loop = 0x08;
constexpr std::uint8_t Bidirectional = 0x10;
constexpr std::uint8_t IrqEnable = 0x20;
constexpr std::uint8_t Backwards = 0x40;
constexpr std::uint8_t IrqPending = 0x80;
// Written to VoiceControl or RampControl, stops the voice or the ramp where it is.
constexpr std::uint8_t StopNow = Stopped | Stop;
// Written to VoiceControl, plays from the position to the loop end and stops there; with Loop added
// it goes on from the loop start. Written to RampControl, ramps up to RampEnd and stops there.
constexpr std::uint8_t PlayOnce = 0x00;
}  // namespace control

// MixControl bits: set, each turns its path off.
namespace mix {
constexpr std::uint8_t LineInOff = 0x01;
constexpr std::uint8_t LineOutOff = 0x02;
}  // namespace mix

// Reset register bits.
namespace reset {
constexpr std::uint8_t Run = 0x01;
constexpr std::uint8_t DacEnable = 0x02;
constexpr std::uint8_t IrqEnable = 0x04;
}  // namespace reset

// ActiveVoices holds 0xC0 + the number of active voices - 1.
constexpr std::uint8_t active_voices_value(int voices) {
  return static_cast<std::uint8_t>(0xC0 + ((voices - 1) & 0x1F));
}
constexpr int active_voices_of(std::uint8_t value) { return (value & 0x1F) + 1; }

constexpr std::uint32_t DramBytes = 1u << 20;
constexpr std::uint32_t DramMask = DramBytes - 1;
constexpr int VoiceCount = 32;

// A 20-bit DRAM byte address as the high and low halves of a position or loop register
// (the low half's 9-bit fraction left at 0).
constexpr std::uint16_t address_high(std::uint32_t a) {
  return static_cast<std::uint16_t>((a >> 7) & 0x1FFF);
}
constexpr std::uint16_t address_low(std::uint32_t a) {
  return static_cast<std::uint16_t>((a & 0x7F) << 9);
}

}  // namespace mode13::gf1
