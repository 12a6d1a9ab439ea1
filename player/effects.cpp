// The effects: a tick-0 part run on the row tick and a per-tick part run on the other ticks of the
// row, chosen from tables of sixteen by effect number, and for effect 0xE by sub-command.
#include "player/periods.h"

namespace mode13 {

namespace {

using Handler = void (*)(Player&, ChannelState&, std::uint8_t);

// Fills the table slots with no work, so dispatch can call every slot without a null test.
void nothing(Player&, ChannelState&, std::uint8_t) {}

// Leaves c.period alone, so arpeggio and vibrato can sound a passing period and the next slide
// still starts from the stored one.
void set_frequency(Player& p, ChannelState& c, std::uint16_t period) {
  c.frequency = pitch_of(p.state, period);
}

// A smaller period is a higher pitch. The subtraction is done in int, so an amount larger than the
// period goes negative and is caught by the limit instead of wrapping round.
std::uint16_t slide_up(const ChannelState& c, int amount) {
  return static_cast<std::uint16_t>(std::max<int>(c.period - amount, smallest_period(c)));
}
std::uint16_t slide_down(const ChannelState& c, int amount) {
  return static_cast<std::uint16_t>(std::min<int>(c.period + amount, largest_period(c)));
}

// Volumes slide as 8-bit values: below 0 is 0, 64 or more is 63.
void slide_volume(ChannelState& c, int amount) {
  c.volume = static_cast<std::uint16_t>(std::clamp(c.volume + amount, 0, 63));
}

// Moves the period towards the target and stops exactly on it: from 428 to 400 at speed 20 it goes
// 408, then 400. Once there, only the frequency is written again.
void tone_portamento(Player& p, ChannelState& c, int speed) {
  const int target = c.porta_target;
  if (c.period < target) c.period = static_cast<std::uint16_t>(std::min(c.period + speed, target));
  else if (c.period > target)
    c.period = static_cast<std::uint16_t>(std::max(c.period - speed, target));
  set_frequency(p, c, c.period);
}

// The 8-bit position wraps at 256, one full cycle, and each half runs through the 32 table entries
// once. At speed 2 it gains 8 a tick, so a cycle takes 32 ticks; position 132 reads entry 1 in the
// second half. The swing is added to a copy of the period, so it doesn't build up from tick to
// tick.
void vibrato(Player& p, ChannelState& c, int speed, int depth) {
  c.vibrato_position = static_cast<std::uint8_t>(c.vibrato_position + 4 * speed);
  int delta = VibratoTable[(c.vibrato_position / 4u) % 32] * depth / 128;
  if (c.vibrato_position < 128) delta = -delta;  // the first half of a cycle raises the pitch
  // 16-bit: below 0 (after a note cut) wraps round to very large and meets the largest period.
  const auto sum = static_cast<std::uint16_t>(c.period + delta);
  set_frequency(p, c, std::clamp(sum, smallest_period(c), largest_period(c)));
}

// Tick 0 ------------------------------------------------------------------------------------------

void arpeggio_tick0(Player&, ChannelState& c, std::uint8_t param) {
  // The period is turned into a note number first, so the parameter's two digits add as note
  // steps: 0x47 gives the note, the note + 4 and the note + 7. The later ticks just pick from
  // these three.
  const std::uint16_t note = note_of_period(c.period);
  c.arpeggio_periods[0] = period_of_note(c, note);
  c.arpeggio_periods[1] = period_of_note(c, static_cast<std::uint16_t>(note + (param >> 4)));
  c.arpeggio_periods[2] = period_of_note(c, static_cast<std::uint16_t>(note + (param & 0x0F)));
}

// A parameter of 0 takes up the last speed. The result goes back into effect_param because the
// per-tick part reads its speed there, and stays in porta_speed for effect 5.
void tone_portamento_tick0(Player&, ChannelState& c, std::uint8_t param) {
  if (param == 0) param = static_cast<std::uint8_t>(c.porta_speed);
  c.porta_speed = param;
  c.effect_param = param;
}

// Each digit is remembered separately, and the speed is stored times 16. With a stored speed of
// 0x40, parameter 0x03 becomes 0x43: speed 4, depth 3.
void vibrato_tick0(Player&, ChannelState& c, std::uint8_t param) {
  std::uint8_t depth = param & 0x0F, speed = param >> 4;
  if (depth == 0) depth = c.vibrato_depth;
  if (speed == 0) speed = c.vibrato_speed / 16;
  c.vibrato_depth = depth;
  c.vibrato_speed = static_cast<std::uint8_t>(speed * 16);
  c.effect_param = static_cast<std::uint8_t>(speed * 16 + depth);
}

// The offset counts in steps of 256 bytes and is held to the last playable one: parameter 4 asks
// for 1024, but with play_end at 1000 it becomes 999.
void sample_offset_tick0(Player&, ChannelState& c, std::uint8_t param) {
  const std::uint16_t offset = static_cast<std::uint16_t>(param * 256);
  // An empty sample has no last byte to stop at: it gets no offset.
  if (c.play_end == 0) c.sample_offset = 0;
  else c.sample_offset = offset < c.play_end ? offset : static_cast<std::uint16_t>(c.play_end - 1);
}

// Leaves break_row alone, as the pattern break leaves order_position alone, so one row can hold
// both effects in either channel order.
void position_jump_tick0(Player& p, ChannelState&, std::uint8_t param) {
  p.state.next_row = 63;
  p.state.order_position = param;
}

void set_volume_tick0(Player&, ChannelState& c, std::uint8_t param) {
  c.volume = param >= 64 ? 63 : param;
}

// The parameter's hex digits are read as decimal ones: 0x25 is row 25. Values from 0x64 up are
// first cut to 0x63, row 63.
void pattern_break_tick0(Player& p, ChannelState&, std::uint8_t param) {
  if (param >= 0x64) param = 0x63;
  int row = 10 * (param >> 4) + (param & 0x0F);
  if (row > 63) row = 0;  // 0x5E and 0x5F name rows past the pattern's end
  p.state.next_row = 63;
  p.state.break_row = static_cast<std::uint16_t>(row);
}

void extended_tick0(Player& p, ChannelState& c, std::uint8_t param);

// 1 to 31 sets the ticks in a row, and reloading the countdown makes it count from this row on. 32
// and up sets the tempo, whose step must be worked out again with it.
void speed_or_tempo_tick0(Player& p, ChannelState&, std::uint8_t param) {
  if (param == 0) return;
  if (param < 32) {
    p.state.speed = param;
    p.state.tick_countdown = param;
  } else {
    p.state.tempo = param;
    p.state.tempo_step = tempo_step_of_rate(tick_rate_of_tempo(param));
  }
}

// The per-tick table has no entry for the fine slides, so they move the period once a row.
void fine_slide_up_tick0(Player& p, ChannelState& c, std::uint8_t x) {
  c.period = slide_up(c, x);
  set_frequency(p, c, c.period);
}
void fine_slide_down_tick0(Player& p, ChannelState& c, std::uint8_t x) {
  c.period = slide_down(c, x);
  set_frequency(p, c, c.period);
}
void fine_volume_up_tick0(Player&, ChannelState& c, std::uint8_t x) { slide_volume(c, x); }
void fine_volume_down_tick0(Player&, ChannelState& c, std::uint8_t x) { slide_volume(c, -x); }

constexpr std::array<Handler, 16> Tick0Handlers = {
    arpeggio_tick0,   nothing,
    nothing,          tone_portamento_tick0,
    vibrato_tick0,    nothing,
    nothing,          nothing,
    nothing,          sample_offset_tick0,
    nothing,          position_jump_tick0,
    set_volume_tick0, pattern_break_tick0,
    extended_tick0,   speed_or_tempo_tick0,
};

constexpr std::array<Handler, 16> ExtendedTick0Handlers = {
    nothing,
    fine_slide_up_tick0,
    fine_slide_down_tick0,
    nothing,
    nothing,
    nothing,
    nothing,
    nothing,
    nothing,
    nothing,
    fine_volume_up_tick0,
    fine_volume_down_tick0,
    nothing,
    nothing,
    nothing,
    nothing,
};

// The high digit picks the sub-command and the handler gets just the low one, 0 to 15.
void extended_tick0(Player& p, ChannelState& c, std::uint8_t param) {
  ExtendedTick0Handlers[param >> 4](p, c, param & 0x0F);
}

// Effect ticks ------------------------------------------------------------------------------------

void arpeggio_tick(Player& p, ChannelState& c, std::uint8_t param) {
  // effect_tick moves arpeggio_step by 2 modulo 6, so halving it gives the index: from 0, the
  // ticks play entries 1, 2, 0 and round again.
  if (param != 0) set_frequency(p, c, c.arpeggio_periods[(c.arpeggio_step / 2u) % 3]);
}
void slide_up_tick(Player& p, ChannelState& c, std::uint8_t param) {
  c.period = slide_up(c, param);
  set_frequency(p, c, c.period);
}
void slide_down_tick(Player& p, ChannelState& c, std::uint8_t param) {
  c.period = slide_down(c, param);
  set_frequency(p, c, c.period);
}
void tone_portamento_tick(Player& p, ChannelState& c, std::uint8_t param) {
  tone_portamento(p, c, param);
}
void vibrato_tick(Player& p, ChannelState& c, std::uint8_t param) {
  vibrato(p, c, param >> 4, param & 0x0F);
}
// The parameter belongs to the volume slide, so the speed comes from porta_speed. Both digits
// count here: 0x52 is +3, where volume_slide_tick makes it +5.
void tone_portamento_volume_slide_tick(Player& p, ChannelState& c, std::uint8_t param) {
  slide_volume(c, (param >> 4) - (param & 0x0F));
  tone_portamento(p, c, c.porta_speed);
}
void vibrato_volume_slide_tick(Player& p, ChannelState& c, std::uint8_t param) {
  slide_volume(c, (param >> 4) - (param & 0x0F));
  vibrato(p, c, c.vibrato_speed / 16, c.vibrato_depth);
}
void volume_slide_tick(Player&, ChannelState& c, std::uint8_t param) {
  // One direction only: up by x if x is given, else down by y.
  slide_volume(c, (param >> 4) ? (param >> 4) : -(param & 0x0F));
}
void extended_tick(Player& p, ChannelState& c, std::uint8_t param);

// Setting the count back to 0 makes the retrigger repeat: with x = 3 it fires on every third tick
// of the row.
void retrigger_tick(Player&, ChannelState& c, std::uint8_t x) {
  if (c.tick_in_row != x) return;
  c.tick_in_row = 0;
  c.trigger = ChannelState::Trigger::NoteStart;
}
void note_cut_tick(Player&, ChannelState& c, std::uint8_t x) {
  if (c.tick_in_row != x) return;
  c.period = 0;
  c.frequency = 0;
}
// The delayed note's period is taken from porta_target, so it must be there before tick x comes.
void note_delay_tick(Player& p, ChannelState& c, std::uint8_t x) {
  if (c.tick_in_row != x) return;
  c.trigger = ChannelState::Trigger::NoteStart;
  c.vibrato_position = 0;
  c.period = c.porta_target;
  set_frequency(p, c, c.period);
}

constexpr std::array<Handler, 16> TickHandlers = {
    arpeggio_tick,
    slide_up_tick,
    slide_down_tick,
    tone_portamento_tick,
    vibrato_tick,
    tone_portamento_volume_slide_tick,
    vibrato_volume_slide_tick,
    nothing,
    nothing,
    nothing,
    volume_slide_tick,
    nothing,
    nothing,
    nothing,
    extended_tick,
    nothing,
};

constexpr std::array<Handler, 16> ExtendedTickHandlers = {
    nothing, nothing,        nothing, nothing, nothing,       nothing,         nothing, nothing,
    nothing, retrigger_tick, nothing, nothing, note_cut_tick, note_delay_tick, nothing, nothing,
};

void extended_tick(Player& p, ChannelState& c, std::uint8_t param) {
  ExtendedTickHandlers[param >> 4](p, c, param & 0x0F);
}

}  // namespace

// The mask keeps the index inside the sixteen entries whatever the effect field holds.
void run_effect_tick0(Player& p, ChannelState& c) {
  Tick0Handlers[c.effect & 0x0F](p, c, c.effect_param);
}

// Reads effect_param afresh, and so gets the values the tick-0 handlers filled in for a 0.
void run_effect_per_tick(Player& p, ChannelState& c) {
  TickHandlers[c.effect & 0x0F](p, c, c.effect_param);
}

void effect_tick(Player& p) {
  PlayerState& s = p.state;
  for (std::size_t ci = 0; ci < s.channel_count && ci < s.channels.size(); ++ci) {
    ChannelState& c = s.channels[ci];
    // Taken before the effect runs, so it holds the volume from before this tick's slide.
    c.previous_volume = c.volume;
    c.tick_in_row = static_cast<std::uint16_t>(c.tick_in_row + 1);
    c.arpeggio_step = static_cast<std::uint16_t>((c.arpeggio_step + 2) % 6);
    // Comes after the counters, so they move on even in a channel without an effect.
    if (c.effect == 0 && c.effect_param == 0) continue;
    run_effect_per_tick(p, c);
  }
}

}  // namespace mode13
