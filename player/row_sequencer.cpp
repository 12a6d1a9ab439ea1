// The row tick: the order walk, one row of cells, sample changes and notes, and each cell's
// tick-0 effect. Only the channel records change; the card hears of it in the passes after.
#include "player/module_layout.h"
#include "player/periods.h"

namespace mode13 {

namespace {

constexpr std::uint8_t TonePortamento = 0x3, TonePortamentoVolumeSlide = 0x5, Extended = 0xE;
constexpr std::uint8_t NoteCut = 0xC, NoteDelay = 0xD;
constexpr std::array<std::uint8_t, 4> EmptyCell{};

void start_next_order_entry(PlayerState& s) {
  // The order list has 128 entries; a song length outside 1..128 is read as the nearest of them.
  const unsigned length = std::clamp<unsigned>(s.song_length, 1, 128);
  if ((s.order_position & 0xFF) >= length)
    s.order_position = s.restart_position < 120 ? s.restart_position : 0;
  s.playing_order = static_cast<std::uint8_t>(s.order_position);
  const std::uint32_t pattern = s.order_list[s.order_position & 0xFF];
  s.row_position = pattern * s.channel_count * module_layout::PatternBytesPerChannel;
  s.next_row = s.break_row;
  s.row_position += s.break_row * s.channel_count * 4u;
  s.break_row = 0;
  s.order_position = static_cast<std::uint16_t>(s.order_position + 1);
}

void change_sample(PlayerState& s, ChannelState& c, std::uint16_t number) {
  const SampleEntry& e = s.sample_table[number - 1u];
  c.previous_sample = c.sample;
  c.sample = number;
  c.volume = e.sample_volume >= 64 ? 63 : e.sample_volume;
  c.trigger = ChannelState::Trigger::SampleChanged;
  c.voice_start = e.sample_gus_start;
  // Only the low nibble is a finetune; the byte's upper bits mean nothing.
  c.finetune_row = static_cast<std::uint16_t>((e.sample_finetune & 0x0F) * 72);
  c.voice_mode = gf1::control::PlayOnce;
  c.play_end = e.sample_length;
  c.loop_start = e.sample_loop_start;
  c.loop_length = e.sample_loop_length;
  if (c.loop_length > 2) {
    c.voice_mode = gf1::control::Loop;
    if (static_cast<std::uint32_t>(c.loop_start) + c.loop_length <= c.play_end) {
      c.play_end = static_cast<std::uint16_t>(c.loop_start + c.loop_length);
    }
  }
}

}  // namespace

void row_tick(Player& p) {
  PlayerState& s = p.state;
  s.tick_countdown = s.speed;
  if (s.next_row >= 64) start_next_order_entry(s);

  for (std::size_t ci = 0; ci < s.channel_count && ci < s.channels.size(); ++ci) {
    ChannelState& c = s.channels[ci];
    const std::uint32_t at = s.row_position + 4u * static_cast<std::uint32_t>(ci);
    const std::uint8_t* cell =
        at + 4u <= s.pattern_memory_bytes ? s.pattern_memory + at : EmptyCell.data();

    c.previous_volume = c.volume;
    // The sample table has 31 entries; a larger number in a cell is no sample change.
    const std::uint16_t number = static_cast<std::uint16_t>((cell[0] & 0xF0) | (cell[2] >> 4));
    if (number != 0 && number <= 31) change_sample(s, c, number);

    const std::uint16_t period = static_cast<std::uint16_t>((cell[0] & 0x0F) << 8 | cell[1]);
    const std::uint8_t effect = cell[2] & 0x0F;
    const std::uint8_t param = cell[3];
    if (period != 0) {
      c.porta_target = period_of_note(c, note_of_period(period));
      if (effect == TonePortamento || effect == TonePortamentoVolumeSlide) {
        // The note only sets the slide's target.
      } else if (effect == Extended && (param >> 4) == NoteDelay && (param & 0x0F) != 0) {
        c.trigger = ChannelState::Trigger::None;  // the note starts on tick x
      } else {
        c.trigger = ChannelState::Trigger::NoteStart;
        c.vibrato_position = 0;
        c.period = c.porta_target;
        c.frequency = pitch_of(s, c.period);
      }
    }
    c.arpeggio_step = 0;
    c.effect = effect;
    c.effect_param = param;
    // Back to the channel's own pitch after an arpeggio or vibrato offset.
    const bool keeps_pitch =
        effect == Extended && ((param >> 4) == NoteCut || (param >> 4) == NoteDelay);
    if (effect >= 7 && !keeps_pitch) c.frequency = pitch_of(s, c.period);
    run_effect_tick0(p, c);
    c.tick_in_row = 0;
  }
  s.next_row = static_cast<std::uint16_t>(s.next_row + 1);
  s.row_position += s.channel_count * 4u;
}

}  // namespace mode13
