// The pitch table and the card's initialisation, once at start-up.
#include "platform/gf1_registers.h"
#include "player/player.h"
#include "player/tables.h"

namespace mode13 {

// 3579364 / period samples a second, divided by 30.3 and rounded. The quotient is truncated
// before it is scaled, so a few periods come out one lower than a one-step rounding would give.
void build_pitch_table(PitchTable& table) {
  for (std::uint32_t period = 0; period < 108; ++period) table[period] = 0;
  for (std::uint32_t period = 108; period <= 908; ++period) {
    const auto q = static_cast<std::uint16_t>(3579364u / period);
    const std::uint32_t t = 100u * q;
    std::uint32_t v = t / 3030;
    if (t % 3030 >= 1515) ++v;
    table[period] = static_cast<std::uint16_t>(v);
  }
}

void gus_start_up(Player& p) {
  using namespace gf1::reg;
  build_pitch_table(p.state.pitch_table);

  gus_write8(p, Reset, 0);  // held in reset
  gus_delay(p);
  gus_write8(p, Reset, gf1::reset::Run);
  gus_delay(p);
  gus_write8(p, DmaControl, 0);
  gus_write8(p, TimerControl, 0);
  gus_write8(p, SamplingControl, 0);
  gus_write8(p, ActiveVoices, gf1::active_voices_value(20));

  // Reading the status registers acknowledges anything the card had pending.
  p.gus.in8(static_cast<std::uint16_t>(p.state.gus_port + gf1::port::IrqStatus));
  gus_read8(p, DmaControl);
  gus_read8(p, SamplingControl);
  gus_read8(p, IrqSource);

  for (int v = 31; v >= 0; --v) gus_stop_voice(p, static_cast<std::uint8_t>(v));

  gus_read8(p, DmaControl);
  gus_read8(p, SamplingControl);
  gus_read8(p, IrqSource);

  gus_write8(p, Reset, gf1::reset::Run | gf1::reset::DacEnable | gf1::reset::IrqEnable);

  for (std::uint8_t v = 0; v < 20; ++v) {
    gus_select_voice(p, v);
    gus_write8(p, RampRate, 0x3F);  // the largest step, every chip frame
    gus_write16(p, CurrentVolume, VolumeTable[0]);
  }
}

}  // namespace mode13
