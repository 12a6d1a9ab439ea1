/*
 * Plays single pattern cells through the player and checks what each effect does to channel 0 or
 * to the song state. play_row writes a cell, runs one row_tick and then a number of effect_tick
 * calls, and returns the channel's values after each. Expected pitches are written as periods and
 * converted by the fixture. Each table case gets a new PlayerFixture, while tests of remembered
 * values keep one fixture over successive rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player_fixture.h"

namespace mode13 {
namespace {

using testing::PlayerFixture;

// What a tick leaves for the voice update: '.' nothing, 's' a sample change, 'N' a note start.
char trigger_letter(ChannelState::Trigger t) {
  switch (t) {
    case ChannelState::Trigger::SampleChanged:
      return 's';
    case ChannelState::Trigger::NoteStart:
      return 'N';
    default:
      return '.';
  }
}

// Channel 0 reads one cell on a row tick, then runs the row's effect ticks; what each tick leaves.
struct Ticks {
  // Entry 0 belongs to the row tick and entry n to effect tick n, so each vector holds
  // effect_ticks + 1 values.
  std::vector<std::uint16_t> period, frequency, volume;
  std::string trigger;  // a letter a tick, as trigger_letter gives it
};

// Channel state survives between calls on one fixture, so a further call must name the row the
// player reads next: 0 first, then 1, 2 and so on.
Ticks play_row(PlayerFixture& f, int sample, int period, int effect, int param, int effect_ticks,
               int row = 0) {
  f.set_cell(0, row, 0, sample, period, effect, param);
  Ticks t;
  const auto record = [&] {
    const ChannelState& c = f.channel(0);
    t.period.push_back(c.period);
    t.frequency.push_back(c.frequency);
    t.volume.push_back(c.volume);
    t.trigger += trigger_letter(c.trigger);
  };
  row_tick(f.player);
  record();
  for (int i = 0; i < effect_ticks; ++i) {
    effect_tick(f.player);
    record();
  }
  return t;
}

std::vector<std::uint16_t> pitches(const PlayerFixture& f,
                                   std::initializer_list<std::uint16_t> periods) {
  std::vector<std::uint16_t> v;
  for (const auto p : periods) v.push_back(f.pitch(p));
  return v;
}

TEST(Effects, ArpeggioCyclesThroughThreeNotes) {
  PlayerFixture f;
  // 428 is note 12; +4 is 339, +7 is 285.
  const Ticks t = play_row(f, 1, 428, 0, 0x47, 5);
  EXPECT_EQ(t.frequency, pitches(f, {428, 339, 285, 428, 339, 285}));
  EXPECT_EQ(t.period, std::vector<std::uint16_t>(6, 428));
  // An empty effect afterwards leaves the last pitch.
  const Ticks after = play_row(f, 0, 0, 0, 0x00, 2, 1);
  EXPECT_EQ(after.frequency, pitches(f, {285, 285, 285}));
}

// Slides skip tick 0, while fine slides act on tick 0 alone. With 310 the period falls by 16 a
// tick to 436; the next step, to 420, would pass the target, so it lands on 428 and stays. 1FF
// from 200 would give -55 and is held at 113.
TEST(Effects, SlidesPortamentoAndFineSlides) {
  struct Case {
    const char* what;
    std::uint16_t start;  // the channel's period before the row
    int period, effect, param, ticks;
    std::vector<std::uint16_t> periods;  // after tick 0 and each effect tick
  };
  const Case cases[] = {
      {"1FF stops at the smallest period", 200, 0, 0x1, 0xFF, 2, {200, 113, 113}},
      {"2FF stops at the largest", 800, 0, 0x2, 0xFF, 2, {800, 856, 856}},
      {"102 slides up", 428, 0, 0x1, 0x02, 2, {428, 426, 424}},
      {"310 from 500 to 428", 500, 428, 0x3, 0x10, 6, {500, 484, 468, 452, 436, 428, 428}},
      {"3FF overshoots downwards", 500, 428, 0x3, 0xFF, 1, {500, 428}},
      {"3FF upwards", 300, 428, 0x3, 0xFF, 1, {300, 428}},
      {"E12 on tick 0", 428, 0, 0xE, 0x12, 1, {426, 426}},
      {"E2F", 850, 0, 0xE, 0x2F, 0, {856}},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    f.player.state.speed = 7;
    // The start is set directly because a portamento cell's period is only the target: tick 0
    // still shows 500 with 428 in the cell.
    f.channel(0).period = c.start;
    const Ticks t = play_row(f, 0, c.period, c.effect, c.param, c.ticks);
    EXPECT_EQ(t.period, c.periods) << c.what;
    EXPECT_EQ(t.frequency.back(), f.pitch(c.periods.back())) << c.what;
  }
}

TEST(Effects, PortamentoAndVibratoRememberTheirParameters) {
  PlayerFixture f;
  play_row(f, 1, 428, 0x4, 0x8C, 1, 0);
  play_row(f, 0, 0, 0x4, 0x00, 0, 1);
  EXPECT_EQ(f.channel(0).effect_param, 0x8C);
  EXPECT_EQ(f.channel(0).vibrato_speed, 0x80);
  EXPECT_EQ(f.channel(0).vibrato_depth, 12);
  // Each nibble is remembered separately: 3 replaces the speed, while 0 keeps the depth of 12,
  // giving 0x3C.
  play_row(f, 0, 0, 0x4, 0x30, 0, 2);
  EXPECT_EQ(f.channel(0).effect_param, 0x3C);

  // Row 3 ends at 600 - 32 = 568. Row 4 has no period and a parameter of 0, yet goes on to 536 and
  // 504, so target and step were both kept.
  f.channel(0).period = 600;
  play_row(f, 0, 428, 0x3, 0x20, 1, 3);
  const Ticks t = play_row(f, 0, 0, 0x3, 0x00, 2, 4);
  EXPECT_EQ(f.channel(0).effect_param, 0x20);
  EXPECT_EQ(t.period, (std::vector<std::uint16_t>{568, 536, 504}));
}

TEST(Effects, VibratoOffsetsThePitchNotThePeriod) {
  PlayerFixture f;
  // Speed 8, depth 15: the position moves 32 a tick; table entries 8, 16, 24, 0 (of the second
  // half).
  const Ticks t = play_row(f, 1, 428, 0x4, 0x8F, 4);
  // 180 x 15 / 128 = 21 and 255 x 15 / 128 = 29, lowering the period in the first half.
  EXPECT_EQ(t.frequency, pitches(f, {428, 407, 399, 407, 428}));
  EXPECT_EQ(t.period, std::vector<std::uint16_t>(5, 428));
  const Ticks next = play_row(f, 0, 0, 0x4, 0x00, 1, 1);  // the second half raises it
  EXPECT_EQ(next.frequency, pitches(f, {428, 449}));
  // After a note cut the 16-bit sum wraps below 0 and meets the largest period.
  PlayerFixture cut;
  // 0 - 21 is 65515 in 16 bits, so the limit that applies is the upper one, 856, not the smallest
  // period.
  cut.channel(0).period = 0;
  EXPECT_EQ(play_row(cut, 0, 0, 0x4, 0x8F, 1).frequency.back(), cut.pitch(856));
}

// Effect A ignores y when x is not 0, so A12 adds 1 a tick, whereas 5 and 6 add 1 - 2 = -1.
// Volumes stay within 0..63: 60 + 15 gives 63 and 10 - 15 gives 0.
TEST(Effects, VolumeSlides) {
  struct Case {
    const char* what;
    std::uint16_t start;
    int effect, param;
    std::vector<std::uint16_t> volumes;
  };
  const Case cases[] = {
      {"A12 takes only x", 30, 0xA, 0x12, {30, 31, 32}},
      {"A0F from 10", 10, 0xA, 0x0F, {10, 0, 0}},
      {"AF0 from 60", 60, 0xA, 0xF0, {60, 63, 63}},
      {"512 applies x - y", 30, 0x5, 0x12, {30, 29, 28}},
      {"612 applies x - y", 30, 0x6, 0x12, {30, 29, 28}},
      {"C40 sets 63 at most", 30, 0xC, 0x40, {63, 63, 63}},
      {"C20", 30, 0xC, 0x20, {32, 32, 32}},
      {"EA5 once", 60, 0xE, 0xA5, {63, 63, 63}},
      {"EB5 once", 3, 0xE, 0xB5, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    f.channel(0).volume = c.start;
    f.channel(0).period = 428;
    f.channel(0).porta_target = 428;
    EXPECT_EQ(play_row(f, 0, 0, c.effect, c.param, 2).volume, c.volumes) << c.what;
  }
}

// The offset is the parameter times 256, at most play_end - 1: 0x80 gives 32768, hence 19999. A
// play_end of 0 must give 0, since 0 - 1 would wrap to 65535 in 16 bits.
TEST(Effects, SampleOffsetStaysInsideTheSample) {
  struct Case {
    std::uint16_t play_end;
    int param;
    std::uint16_t offset;
  };
  for (const Case c : {Case{20000, 0x80, 19999}, Case{20000, 0x00, 0}, Case{20000, 0x10, 0x1000},
                       Case{0, 0x10, 0}}) {
    PlayerFixture f;
    f.channel(0).play_end = c.play_end;
    play_row(f, 0, 0, 0x9, c.param, 0);
    EXPECT_EQ(f.channel(0).sample_offset, c.offset) << c.play_end << " " << c.param;
  }
}

// The row is 10x + y even when y is no decimal digit: 0x1F gives 10 + 15 = 25. Past row 63 there
// are two outcomes: 0x5E makes 64 and becomes 0, while 0x99 makes 99 and becomes 63.
TEST(Effects, PatternBreakRows) {
  struct Case {
    int param;
    std::uint16_t row;
  };
  for (const Case c : {Case{0x10, 10}, Case{0x99, 63}, Case{0x63, 63}, Case{0x1F, 25},
                       Case{0x5E, 0}, Case{0x00, 0}}) {
    PlayerFixture f;
    play_row(f, 0, 0, 0xD, c.param, 0);
    EXPECT_EQ(f.player.state.break_row, c.row) << std::hex << c.param;
    EXPECT_EQ(f.player.state.next_row, 64);
  }
}

// 0x1F still sets the speed, 0x20 already sets the tempo, and 0 changes neither. The expected
// steps equal 2 x param / 5, cut to a whole number, times 2^32 / 1000, cut again: 0x80 gives 51.2,
// so 51, and from that 0x0D0E'5604.
TEST(Effects, SpeedAndTempo) {
  struct Case {
    int param;
    std::uint16_t speed, countdown;
    std::uint32_t step;
  };
  constexpr std::uint32_t Start = 0x1234'5678;
  for (const Case c :
       {Case{0x06, 6, 6, Start}, Case{0x7D, 3, 3, 0x0CCC'CCCC}, Case{0x80, 3, 3, 0x0D0E'5604},
        Case{0x00, 3, 3, Start}, Case{0x1F, 31, 31, Start}, Case{0x20, 3, 3, 0x0312'6E97}}) {
    PlayerFixture f;
    f.player.state.speed = 3;
    f.player.state.tempo_step = Start;
    play_row(f, 0, 0, 0xF, c.param, 0);
    EXPECT_EQ(f.player.state.speed, c.speed) << std::hex << c.param;
    EXPECT_EQ(f.player.state.tick_countdown, c.countdown) << std::hex << c.param;
    EXPECT_EQ(f.player.state.tempo_step, c.step) << std::hex << c.param;
  }
}

// E9 fires on multiples of y but not on tick 0, so E92 fires on ticks 2 and 4. ED holds back both
// the start and the new pitch until tick y. EC drops the frequency to 0 without any trigger.
TEST(Effects, RetriggerCutAndDelayFireOnTheirTick) {
  struct Case {
    const char* what;
    int period, param;
    std::string triggers;                  // tick 0 and effect ticks 1..5 (speed 6)
    std::vector<std::uint16_t> frequency;  // as periods, 0 for none
  };
  // The channel last read note 428 (sample 1) and plays at 500.
  const Case cases[] = {
      {"E93", 0, 0x93, "...N..", {500, 500, 500, 500, 500, 500}},
      {"E92", 0, 0x92, "..N.N.", {500, 500, 500, 500, 500, 500}},
      {"EC2", 0, 0xC2, "......", {500, 500, 0, 0, 0, 0}},
      {"ED3 with a note", 338, 0xD3, "...N..", {500, 500, 500, 339, 339, 339}},
      {"ED3 without a note restarts the last", 0, 0xD3, "...N..", {500, 500, 500, 428, 428, 428}},
      {"ED7 never", 338, 0xD7, "......", {500, 500, 500, 500, 500, 500}},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    ChannelState& ch = f.channel(0);
    ch.sample = ch.previous_sample = 1;
    ch.period = 500;
    ch.frequency = f.pitch(500);
    // ED without a note takes its pitch from here, so 428 follows the sounding 500 from tick 3 on.
    ch.porta_target = 428;
    f.set_cell(0, 0, 0, 0, c.period, 0xE, c.param);
    std::string triggers;
    std::vector<std::uint16_t> frequency;
    row_tick(f.player);
    for (int tick = 0; tick < 6; ++tick) {
      if (tick > 0) effect_tick(f.player);
      triggers += trigger_letter(ch.trigger);
      frequency.push_back(ch.frequency);
      ch.trigger = ChannelState::Trigger::None;  // the voice update consumes it
    }
    std::vector<std::uint16_t> expected;
    for (const auto p : c.frequency) expected.push_back(p ? f.pitch(p) : 0);
    EXPECT_EQ(triggers, c.triggers) << c.what;
    EXPECT_EQ(frequency, expected) << c.what;
  }
}

TEST(Effects, EffectTickKeepsTheCounters) {
  PlayerFixture f;
  play_row(f, 1, 428, 0, 0, 0);
  // Set after the row tick, so 33 can reach previous_volume only through effect_tick.
  f.channel(0).volume = 33;
  effect_tick(f.player);
  EXPECT_EQ(f.channel(0).previous_volume, 33);
  EXPECT_EQ(f.channel(0).tick_in_row, 1);
  EXPECT_EQ(f.channel(0).arpeggio_step, 2);
  effect_tick(f.player);
  effect_tick(f.player);
  // 2 after one effect tick and 0 after three means the step counts down; counting up through 0,
  // 1, 2 would reach 0 one tick earlier.
  EXPECT_EQ(f.channel(0).arpeggio_step, 0);
}

}  // namespace
}  // namespace mode13
