#pragma once
// Periods, notes and pitches as the sequencer and the effects look them up; every lookup stays
// inside its table.
#include <algorithm>
#include <cstdint>

#include "player/player.h"
#include "player/tables.h"

namespace mode13 {

// The note 0..35 of a period on the finetune-0 grid. A period above the table (lower than its
// lowest note) counts as the lowest note.
inline std::uint16_t note_of_period(std::uint16_t period) {
  return static_cast<std::uint16_t>(period > 856 ? 0 : NoteIndexTable[period] / 2);
}

inline std::uint16_t period_of_note(const ChannelState& c, std::uint16_t note) {
  return PeriodTable[c.finetune_row / 2u + std::min<std::uint16_t>(note, 35)];
}

// The finetune row's largest (first) and smallest (last) period.
inline std::uint16_t largest_period(const ChannelState& c) {
  return PeriodTable[c.finetune_row / 2u];
}
inline std::uint16_t smallest_period(const ChannelState& c) {
  return PeriodTable[c.finetune_row / 2u + 35];
}

// FrequencyControl of a period; a period beyond the table plays as its last entry.
inline std::uint16_t pitch_of(const PlayerState& s, std::uint16_t period) {
  return s.pitch_table[std::min<std::size_t>(period, s.pitch_table.size() - 1)];
}

// The tick-0 and the per-tick part of a channel's effect.
void run_effect_tick0(Player& p, ChannelState& c);
void run_effect_per_tick(Player& p, ChannelState& c);

}  // namespace mode13
