// The replay clock: a timer interrupt about 1000 times a second whose 32-bit phase accumulator
// carries once per module tick, and the two card passes four and five interrupts after each tick.
#include "player/player.h"

namespace mode13 {

namespace {
constexpr std::uint16_t ChainInterval =
    55;  // the system's own 18.2 Hz service gets every 55th interrupt
constexpr std::uint8_t PitDivisorLow = 0xA9, PitDivisorHigh = 0x04;  // 1193: 1000.15 Hz
constexpr std::uint8_t PitChannel0Mode3 = 0x36;
constexpr std::uint8_t EndOfInterrupt = 0x20;
}  // namespace

void ReplayInterruptHandler::on_timer_interrupt() { replay_interrupt(player); }

void set_player_defaults(PlayerState& s) {
  s.next_row = 64;
  s.order_position = 0;
  s.speed = 6;
  s.tick_countdown = 1;  // the very first tick is a row tick
}

std::uint16_t tick_rate_of_tempo(std::uint8_t tempo) {
  return static_cast<std::uint16_t>(2u * tempo / 5u);
}

// rate x 2^32 / 1000 by a long division in two 16-bit halves, which together give exactly the
// rounded-down quotient.
std::uint32_t tempo_step_of_rate(std::uint16_t rate) {
  const std::uint32_t scaled = static_cast<std::uint32_t>(rate) << 16;
  const std::uint32_t high = scaled / 1000;
  const std::uint32_t low = ((scaled % 1000) << 16) / 1000;
  return high << 16 | low;
}

bool module_loaded(const PlayerState& s) {
  return s.load_status == load_result::Loaded && s.pattern_memory != nullptr &&
         (s.channel_count == 4 || s.channel_count == 6 || s.channel_count == 8);
}

void start_replay(Player& p) {
  PlayerState& s = p.state;
  p.timer.disable_interrupts();
  s.chain_countdown = ChainInterval;
  for (std::size_t c = 0; c < s.channel_count && c < s.channels.size(); ++c) {
    s.channels[c].frequency = 0;
    s.channels[c].volume = 0;
  }
  s.previous_timer_handler = p.timer.timer_vector();
  p.timer.set_timer_vector(&p.interrupt_handler);
  p.timer.out8(timer_port::PitMode, PitChannel0Mode3);
  p.timer.out8(timer_port::PitChannel0, PitDivisorLow);
  p.timer.out8(timer_port::PitChannel0, PitDivisorHigh);
  s.tempo = 125;
  s.tempo_step = tempo_step_of_rate(50);  // tempo 125
  s.tempo_accumulator = 0;
  s.ms_since_tick = 20;  // keeps both passes from running before the first tick
  gus_set_output(p, true);
  p.timer.enable_interrupts();
}

void stop_replay(Player& p) {
  PlayerState& s = p.state;
  p.timer.disable_interrupts();
  gus_set_output(p, false);
  p.timer.out8(timer_port::PitMode, PitChannel0Mode3);
  p.timer.out8(timer_port::PitChannel0, 0);  // divisor 65536: the system's standard rate
  p.timer.out8(timer_port::PitChannel0, 0);
  p.timer.set_timer_vector(s.previous_timer_handler);
  p.timer.enable_interrupts();
  // Every active voice, not only the module's channels.
  for (int v = 19; v >= 0; --v) gus_stop_voice(p, static_cast<std::uint8_t>(v));
}

void replay_interrupt(Player& p) {
  PlayerState& s = p.state;
  // Acknowledge at once so other devices are served while this one works.
  p.timer.out8(timer_port::PicCommand, EndOfInterrupt);
  p.timer.enable_interrupts();

  // Without a module in memory the clock runs on but nothing reads patterns or samples.
  const bool playing = module_loaded(s);
  s.ms_since_tick = static_cast<std::uint16_t>(s.ms_since_tick + 1);
  const std::uint32_t before = s.tempo_accumulator;
  s.tempo_accumulator += s.tempo_step;
  if (s.tempo_accumulator < before) {
    s.ms_since_tick = 0;
    s.tick_countdown = static_cast<std::uint16_t>(s.tick_countdown - 1);
    if (playing) {
      if (s.tick_countdown == 0) row_tick(p);
      else effect_tick(p);
    }
  } else if (playing && s.ms_since_tick == 4) {
    ramp_down_pass(p);
  } else if (playing && s.ms_since_tick == 5) {
    voice_update_pass(p);
  }

  s.chain_countdown = static_cast<std::uint16_t>(s.chain_countdown - 1);
  if (s.chain_countdown == 0) {
    s.chain_countdown = ChainInterval;
    if (s.previous_timer_handler) s.previous_timer_handler->on_timer_interrupt();
  }
}

}  // namespace mode13
