/*
 * Calls row_tick directly on a PlayerFixture, without running the clock, and checks how the player
 * finds the next row and what a cell does to its channel. Order position and row counter are kept
 * one step ahead, so the expected values add 1 to what is being played. Channel state and cells
 * are set first, then one tick is run per row. Jumps and breaks need a second tick, as one row
 * stores them and the next carries them out.
 */
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace mode13 {
namespace {

using testing::PlayerFixture;

TEST(RowSequencer, FirstRowTickStartsEntry0AtRow0) {
  PlayerFixture f;
  f.player.state.order_list[0] = 2;
  f.set_cell(2, 0, 1, 3, 428);
  row_tick(f.player);
  const PlayerState& s = f.player.state;
  EXPECT_EQ(s.order_position, 1);
  EXPECT_EQ(s.next_row, 1);
  // A row is 4 channels x 4 bytes = 16 bytes, and the position is that of the row to come: 2048 +
  // 16 = 2064.
  EXPECT_EQ(s.row_position, 2u * 1024 + 16);
  EXPECT_EQ(s.tick_countdown, 6);
  EXPECT_EQ(f.channel(1).sample, 3);
  EXPECT_EQ(f.channel(1).trigger, ChannelState::Trigger::NoteStart);
}

TEST(RowSequencer, OrderWalkWrapsAndObeysBreaksAndJumps) {
  struct Case {
    const char* what;
    std::uint8_t song_length, restart;
    std::uint16_t order_position;  // when a row tick starts a new entry
    std::vector<std::array<int, 3>>
        row_effects;                     // channel, effect, parameter on that entry's first row
    std::uint16_t next_entry, next_row;  // the entry started (after the effects, the next)
  };
  // The D parameter is read as decimal digits, so 0x10 is row 10 and not 16. Restart 5 holds
  // although the song has 3 entries, and position 6, reached after entry 5, leads back to it. A
  // jump to 0x30 is entry 48, past the 14 of the song, and ends at entry 0 because a restart of
  // 127 is out of range.
  const Case cases[] = {
      {"end of song, restart 127", 14, 127, 14, {}, 0, 0},
      {"restart 5 beyond song length 3", 3, 5, 3, {}, 5, 0},
      {"restart 5 repeats", 3, 5, 6, {}, 5, 0},
      {"D10", 14, 127, 1, {{0, 0xD, 0x10}}, 2, 10},
      {"B02", 14, 127, 5, {{2, 0xB, 0x02}}, 2, 0},
      {"B02 and D10", 14, 127, 5, {{0, 0xB, 0x02}, {3, 0xD, 0x10}}, 2, 10},
      {"D10 then B02: the later channel decides the jump",
       14,
       127,
       5,
       {{0, 0xD, 0x10}, {3, 0xB, 0x02}},
       2,
       10},
      {"jump past the song", 14, 127, 5, {{0, 0xB, 0x30}}, 0, 0},
      {"song length 0 plays entry 0", 0, 127, 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    PlayerFixture f(4, 16);
    PlayerState& s = f.player.state;
    // Entry 2 plays pattern 6 and entry 5 plays pattern 15, so a mix-up of entry and pattern
    // numbers shows.
    for (int i = 0; i < 128; ++i)
      s.order_list[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 3) % 16);
    s.song_length = c.song_length;
    s.restart_position = c.restart;
    s.order_position = c.order_position;
    // 64 is one past the last row of a pattern, which makes the next tick start a new entry.
    s.next_row = 64;
    // The effects must lie in the pattern the first tick will play, so its entry is worked out
    // here. A song length of 0 counts as 1, and a restart of 120 or more as 0.
    const bool wraps = c.order_position >= std::max<std::uint8_t>(c.song_length, 1);
    const std::uint16_t first_entry = wraps ? (c.restart < 120 ? c.restart : 0) : c.order_position;
    for (const auto& e : c.row_effects)
      f.set_cell(s.order_list[first_entry], 0, e[0], 0, 0, e[1], e[2]);
    row_tick(f.player);
    // Without effects the entry checked is the one this tick started; with them, the next.
    if (!c.row_effects.empty()) row_tick(f.player);
    EXPECT_EQ(s.order_position, c.next_entry + 1) << c.what;
    EXPECT_EQ(s.next_row, c.next_row + 1) << c.what;
    // For entry 2 at row 10 this is 6 x 1024 + 11 x 16 = 6320.
    EXPECT_EQ(s.row_position, s.order_list[c.next_entry] * 1024u + (c.next_row + 1u) * 16)
        << c.what;
    // The break row is used up once; left set, it would also shift the start of a later entry.
    EXPECT_EQ(s.break_row, 0) << c.what;
  }
}

TEST(RowSequencer, NoteCells) {
  struct Case {
    const char* what;
    int sample, period, effect, param;
    std::uint16_t finetune;
    ChannelState::Trigger trigger;
    std::uint16_t porta_target, period_after, volume;
  };
  // The channel plays sample 1 at period 500 (volume 20) before the cell.
  constexpr auto None = ChannelState::Trigger::None, Sample = ChannelState::Trigger::SampleChanged,
                 Note = ChannelState::Trigger::NoteStart;
  // The fixture gives sample n the volume 40 + n, so 41 and 42 tell that sample 1 or 2 was taken,
  // and 20 that the volume was left alone. Under ED3 the new volume and the target are set at once
  // while period and trigger wait.
  const Case cases[] = {
      {"note under tone portamento sets only the target", 0, 428, 3, 0x10, 0, None, 428, 500, 20},
      {"the same with a sample number", 1, 428, 5, 0x01, 0, Sample, 428, 500, 41},
      {"a sample number alone", 1, 0, 0, 0, 0, Sample, 0, 500, 41},
      {"ED0 starts at once", 0, 428, 0xE, 0xD0, 0, Note, 428, 428, 20},
      {"ED3 waits", 2, 428, 0xE, 0xD3, 0, None, 428, 500, 42},
      {"period between notes: the larger", 0, 830, 0, 0, 0, Note, 856, 856, 20},
      {"a table period", 0, 808, 0, 0, 0, Note, 808, 808, 20},
      {"finetune -8 row", 0, 808, 0, 0, 8, Note, 856, 856, 20},
      {"finetune byte 0x18 is finetune 8", 0, 808, 0, 0, 0x18, Note, 856, 856, 20},
      {"a period above the table is the lowest note", 0, 3000, 0, 0, 0, Note, 856, 856, 20},
      {"sample number 40 is no sample", 40, 0, 0, 0, 0, None, 0, 500, 20},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    PlayerState& s = f.player.state;
    for (auto& e : s.sample_table) e.sample_finetune = c.finetune;
    ChannelState& ch = f.channel(0);
    ch.sample = ch.previous_sample = 1;
    // The row for a finetune starts at 72 times its low four bits, so 0x18 and 8 both give 576.
    ch.finetune_row = static_cast<std::uint16_t>((c.finetune & 15) * 72);
    ch.period = 500;
    ch.frequency = f.pitch(500);
    ch.volume = 20;
    f.set_cell(0, 0, 0, c.sample, c.period, c.effect, c.param);
    row_tick(f.player);
    EXPECT_EQ(ch.trigger, c.trigger) << c.what;
    EXPECT_EQ(ch.porta_target, c.porta_target) << c.what;
    EXPECT_EQ(ch.period, c.period_after) << c.what;
    EXPECT_EQ(ch.frequency, f.pitch(c.period_after)) << c.what;
    EXPECT_EQ(ch.volume, c.volume) << c.what;
    // The volume from before the cell is kept even where the sample number has just changed it.
    EXPECT_EQ(ch.previous_volume, 20) << c.what;
  }
}

TEST(RowSequencer, SampleChangeTakesTheSamplesFields) {
  PlayerFixture f;
  SampleEntry& e = f.player.state.sample_table[4];
  // The loop ends at 1000 + 500 = 1500, well before the sample's 3000 bytes, so play_end shows
  // which of the two ends was taken.
  e = {0x23456, 3000, 64, 3, 1000, 500};
  f.set_cell(0, 0, 2, 5, 0);
  row_tick(f.player);
  const ChannelState& c = f.channel(2);
  EXPECT_EQ(c.sample, 5);
  EXPECT_EQ(c.previous_sample, 0);
  EXPECT_EQ(c.volume, 63);  // 64 plays as 63
  EXPECT_EQ(c.voice_start, 0x23456u);
  EXPECT_EQ(c.finetune_row, 3 * 72);
  EXPECT_EQ(c.voice_mode, gf1::control::Loop);
  EXPECT_EQ(c.play_end, 1500);  // the loop's end
  EXPECT_EQ(c.loop_start, 1000);
  e.sample_loop_length = 2;  // two bytes are no loop
  // The table entry was changed in place; naming sample 5 again makes the channel take its fields
  // anew.
  f.set_cell(0, 1, 2, 5, 0);
  row_tick(f.player);
  EXPECT_EQ(c.voice_mode, gf1::control::PlayOnce);
  EXPECT_EQ(c.play_end, 3000);
  EXPECT_EQ(c.previous_sample, 5);
}

TEST(RowSequencer, EffectsFromSevenResetThePitchButNotCutAndDelay) {
  struct Case {
    int effect, param;
    bool reset;
  };
  // The cell has no note and no sample, so a changed pitch can come from the effect alone. For
  // effect E the high digit of the parameter decides: C and D keep the pitch, 9 resets it.
  for (const Case c : {Case{0, 0x47, false}, Case{4, 0x44, false}, Case{7, 0, true},
                       Case{0xA, 0x01, true}, Case{0xE, 0xC3, false}, Case{0xE, 0xD3, false},
                       Case{0xE, 0x93, true}, Case{0xF, 6, true}}) {
    PlayerFixture f;
    ChannelState& ch = f.channel(0);
    ch.period = 428;
    ch.frequency = 999;  // a vibrato's offset
    f.set_cell(0, 0, 0, 0, 0, c.effect, c.param);
    row_tick(f.player);
    EXPECT_EQ(ch.frequency, c.reset ? f.pitch(428) : 999) << std::hex << c.effect << " " << c.param;
  }
}

}  // namespace
}  // namespace mode13
