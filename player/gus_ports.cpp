// The card's ports and registers, reached through the port bus at the player's gus_port.
#include "platform/gf1_registers.h"
#include "player/player.h"

namespace mode13 {

namespace {
std::uint16_t at(const Player& p, std::uint16_t offset) {
  return static_cast<std::uint16_t>(p.state.gus_port + offset);
}
}  // namespace

void gus_select_voice(Player& p, std::uint8_t voice) {
  p.gus.out8(at(p, gf1::port::VoiceSelect), voice);
}

void gus_write8(Player& p, std::uint8_t reg, std::uint8_t value) {
  p.gus.out8(at(p, gf1::port::RegisterSelect), reg);
  p.gus.out8(at(p, gf1::port::DataHigh), value);
}

void gus_write16(Player& p, std::uint8_t reg, std::uint16_t value) {
  p.gus.out8(at(p, gf1::port::RegisterSelect), reg);
  p.gus.out16(at(p, gf1::port::DataLow), value);
}

std::uint8_t gus_read8(Player& p, std::uint8_t reg) {
  p.gus.out8(at(p, gf1::port::RegisterSelect), reg);
  return p.gus.in8(at(p, gf1::port::DataHigh));
}

std::uint16_t gus_read16(Player& p, std::uint8_t reg) {
  p.gus.out8(at(p, gf1::port::RegisterSelect), reg);
  return p.gus.in16(at(p, gf1::port::DataLow));
}

// The card needs a few microseconds between some writes; six port reads give it that.
void gus_delay(Player& p) {
  for (int i = 0; i < 6; ++i) p.gus.in8(at(p, gf1::port::MixControl));
}

// The whole address goes out before every byte: nothing relies on the card counting on by itself.
void gus_poke(Player& p, std::uint32_t address, std::uint8_t value) {
  gus_write16(p, gf1::reg::DramAddressLow, static_cast<std::uint16_t>(address));
  gus_write8(p, gf1::reg::DramAddressHigh, static_cast<std::uint8_t>(address >> 16));
  p.gus.out8(at(p, gf1::port::DramData), value);
}

void gus_stop_voice(Player& p, std::uint8_t voice) {
  gus_select_voice(p, voice);
  gus_write8(p, gf1::reg::VoiceControl, gf1::control::StopNow);
  gus_write8(p, gf1::reg::RampControl, gf1::control::StopNow);
}

// Line in stays off; line out follows `on`.
void gus_set_output(Player& p, bool on) {
  using namespace gf1::mix;
  p.gus.out8(at(p, gf1::port::MixControl), on ? LineInOff : LineInOff | LineOutOff);
}

}  // namespace mode13
