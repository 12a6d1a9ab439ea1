#pragma once
// The whole stand-in machine: one clock and the devices that hang off it.
#include <cstdint>

#include "platform/dos_stand_in.h"
#include "platform/gus_stand_in.h"
#include "platform/machine_clock.h"
#include "platform/port_bus.h"
#include "platform/timer_stand_in.h"
#include "platform/vga_stand_in.h"

namespace mode13 {

struct MachineConfig {
  DosConfig dos;
  std::uint32_t sample_rate = 48000;    // sound output, frames per second
  std::uint16_t gus_base_port = 0x220;  // where the sound card is jumpered (ULTRASND)
  bool card_filter = true;              // the card's analogue output stage
  // Whether anyone takes the card's sound at the host's rate. Without it (a run that only writes
  // frames) the chip still runs, so that every register reads as it would, but the output stage
  // after it is never built.
  bool host_sound = true;
};

struct Machine {
  explicit Machine(const MachineConfig& c) : config(c), dos(c.dos) { clock.set_sound_source(&gus); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  MachineConfig config;
  MachineClock clock;
  VgaStandIn vga{clock};
  TimerStandIn timer{clock};
  DosStandIn dos;
  GusStandIn gus{clock, config.gus_base_port, config.sample_rate, config.card_filter,
                 config.host_sound};  // the sound card
};

}  // namespace mode13
