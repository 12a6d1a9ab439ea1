/*
 * Checks the software GF1 sound card sample by sample, driving it through its ports. Card joins a
 * clock, a recorder and the device: a test pokes sample bytes into card memory, sets up a voice,
 * starts it through its control register, and run_until moves the clock and renders the frames up
 * to that instant. Results are read from the recorded samples and the read-back registers. Voice
 * registers act on the voice selected last, so a select has to come before them.
 */
#include "platform/gf1_stand_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mode13 {
namespace {

using namespace gf1;

struct RecordedSound final : SoundOutput {
  std::vector<std::int16_t> samples;  // interleaved left, right
  void write_frames(const std::int16_t* s, std::size_t frames) override { samples.insert(samples.end(), s, s + 2 * frames); }
  std::int16_t left(std::size_t i) const { return samples[2 * i]; }
  std::int16_t right(std::size_t i) const { return samples[2 * i + 1]; }
  std::size_t frames() const { return samples.size() / 2; }
};

// A card at 0x240, driven through its ports as a driver would.
struct Card {
  static constexpr std::uint16_t Base = 0x240;
  explicit Card(std::uint32_t rate = 48000) : gus(clock, Base, rate) {
    gus.set_output(&sound);
    write8(reg::Reset, reset::Run | reset::DacEnable);
    write8(reg::ActiveVoices, 0xD3);  // 20 voices
    gus.out8(Base + port::MixControl, 1);
  }
  void select(std::uint8_t v) { gus.out8(Base + port::VoiceSelect, v); }
  // Byte registers sit in the upper half of the 16-bit data port, hence DataHigh here and DataLow
  // for words.
  void write8(std::uint8_t r, std::uint8_t b) {
    gus.out8(Base + port::RegisterSelect, r);
    gus.out8(Base + port::DataHigh, b);
  }
  void write16(std::uint8_t r, std::uint16_t w) {
    gus.out8(Base + port::RegisterSelect, r);
    gus.out16(Base + port::DataLow, w);
  }
  std::uint16_t read16(std::uint8_t r) {
    gus.out8(Base + port::RegisterSelect, r);
    return gus.in16(Base + port::DataLow);
  }
  std::uint8_t read8(std::uint8_t r) {
    gus.out8(Base + port::RegisterSelect, r);
    return gus.in8(Base + port::DataHigh);
  }
  void poke(std::uint32_t a, std::int8_t b) {
    // The address goes in two parts: 0x12345 is 0x2345 in the low register and 0x01 in the high
    // one.
    write16(reg::DramAddressLow, static_cast<std::uint16_t>(a));
    write8(reg::DramAddressHigh, static_cast<std::uint8_t>(a >> 16));
    gus.out8(Base + port::DramData, static_cast<std::uint8_t>(b));
  }
  void set_address(std::uint8_t high_reg, std::uint32_t a) {
    // Relies on each address pair having its low register number right after the high one.
    write16(high_reg, address_high(a));
    write16(static_cast<std::uint8_t>(high_reg + 1), address_low(a));
  }
  // Voice v at full volume, pan far left, from `start` towards `end`.
  void voice(std::uint8_t v, std::uint32_t start, std::uint32_t loop_start, std::uint32_t end,
             std::uint16_t frequency, std::uint8_t pan = 0, std::uint16_t volume = 0xFFF0) {
    // v stays selected on return, so the caller's next write to the voice or ramp control register
    // reaches it. Nothing here writes the voice control register.
    select(v);
    set_address(reg::PositionHigh, start);
    set_address(reg::LoopStartHigh, loop_start);
    set_address(reg::LoopEndHigh, end);
    write16(reg::FrequencyControl, frequency);
    write16(reg::CurrentVolume, volume);
    write8(reg::PanPosition, pan);
  }
  std::uint32_t position() {
    // The high word carries the address from bit 7 up, the low word bits 6 to 0 in its top seven
    // bits; the fraction below them is dropped. Byte 200 reads as hi 1 and lo 0x9000: 128 + 72.
    const std::uint16_t hi = read16(reg::ReadBack | reg::PositionHigh);
    const std::uint16_t lo = read16(reg::ReadBack | reg::PositionLow);
    return (static_cast<std::uint32_t>(hi) << 7) | ((lo >> 9) & 0x7F);
  }
  void run_until(Instant t) {
    // t is an instant on the clock, written as a count over units a second, not a duration from
    // the last call: {1, 10} is 0.1 s, or 4800 frames at 48 kHz.
    clock.advance_to(t);
    gus.render_until(t);
  }

  // Declared before gus, which is built from clock and given a pointer to sound. Members are
  // destroyed in reverse, so the card goes first.
  MachineClock clock;
  RecordedSound sound;
  Gf1StandIn gus;
};

// Full volume (level 4095) is 511/512 of full scale.
constexpr double FullVolume = 511.0 / 512.0;

TEST(Gf1StandIn, OneShotVoicePlaysToItsEndAndStopsThere) {
  Card card;
  for (std::uint32_t a = 0; a < 100; ++a) card.poke(a, 100);
  // A stopped voice goes on holding its byte, so this zero is what makes the stop silent.
  card.poke(100, 0);
  // 1000 x 30.3 bytes a second: 0.63125 bytes per 48 kHz frame, so frames 0..158 lie before byte 100.
  card.voice(0, 0, 0, 100, 1000);
  card.write8(reg::VoiceControl, 0);
  card.run_until({1, 10});

  std::size_t sounding = 0;
  // Frame 158 is at byte 99.74 and still mixes in some of byte 99, while frame 159 would be at
  // 100.37, past the end: 159 frames sound.
  for (std::size_t i = 0; i < card.sound.frames(); ++i) sounding += card.sound.left(i) != 0;
  EXPECT_EQ(sounding, 159u);
  EXPECT_NE(card.sound.left(158), 0);
  EXPECT_EQ(card.sound.left(159), 0);
  EXPECT_NEAR(card.sound.left(10), 100 * 256 * FullVolume, 2);
  EXPECT_EQ(card.sound.right(10), 0);  // pan 0 is far left
  EXPECT_EQ(card.position(), 100u);
  card.select(0);
  EXPECT_TRUE(card.read8(reg::ReadBack | reg::VoiceControl) & control::Stopped);
}

TEST(Gf1StandIn, LoopedVoiceGoesBackByTheLoopLength) {
  // At 30300 frames a second, frequency 1000 moves exactly one byte per frame.
  Card card(30300);
  // Each byte differs from the others, 10 to 120, so a sample tells which byte it came from.
  for (std::uint32_t a = 0; a < 12; ++a) card.poke(a, static_cast<std::int8_t>(10 * (a + 1)));
  card.voice(0, 0, 2, 10, 1000);
  card.write8(reg::VoiceControl, control::Loop);
  card.run_until({30, 30300});

  ASSERT_EQ(card.sound.frames(), 30u);
  // Positions 0..9, then 2..9 again and again.
  for (std::size_t i = 10; i < 30; ++i) {
    // Byte 10 is the end and is not played: frame 10 goes back 8 bytes to 2, frame 17 plays 9 and
    // frame 18 plays 2 again.
    const std::size_t expected = 2 + (i - 10) % 8;
    EXPECT_EQ(card.sound.left(i), card.sound.left(expected)) << "frame " << i;
  }
  EXPECT_EQ(card.position(), 2 + (30 - 10) % 8u);
  card.select(0);
  EXPECT_FALSE(card.read8(reg::ReadBack | reg::VoiceControl) & control::Stopped);
}

TEST(Gf1StandIn, BackwardsAndBidirectionalVoices) {
  struct Case {
    const char* what;
    std::uint32_t start;
    std::uint8_t control;
    std::vector<std::uint32_t> positions;  // the byte each frame plays
  };
  // The bounds are bytes 2 and 6. A plain backwards loop jumps to 6 on reaching 2, so 2 is not
  // heard, whereas a bidirectional one plays the bound once and turns.
  const Case cases[] = {
      {"backwards once, stopping at the loop start", 6, control::Backwards, {6, 5, 4, 3, 2, 2, 2}},
      {"bidirectional loop", 0, control::Loop | control::Bidirectional, {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 3, 4}},
      {"backwards loop, again from the loop end", 6, control::Backwards | control::Loop, {6, 5, 4, 3, 6, 5, 4, 3, 6}},
      {"bidirectional loop started backwards", 4, control::Backwards | control::Loop | control::Bidirectional,
       {4, 3, 2, 3, 4, 5, 6, 5, 4}},
  };
  for (const Case& c : cases) {
    Card card(30300);  // one byte a frame
    for (std::uint32_t a = 0; a < 12; ++a) card.poke(a, static_cast<std::int8_t>(10 * (a + 1)));
    card.voice(0, c.start, 2, 6, 1000);
    card.write8(reg::VoiceControl, c.control);
    card.run_until({static_cast<std::int64_t>(c.positions.size()), 30300});
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      // Byte 6 holds 70 and gives 70 x 256 x 511/512 = 17885; the margin of 2 leaves room for
      // rounding.
      EXPECT_NEAR(card.sound.left(i), 10 * (c.positions[i] + 1) * 256 * FullVolume, 2) << c.what << " frame " << i;
    }
  }
}

TEST(Gf1StandIn, InterpolatesBetweenAByteAndTheNext) {
  // Half a byte per frame.
  Card card(60600);
  card.poke(0, 0);
  card.poke(1, 64);
  card.poke(2, -64);
  // The end lies beyond byte 2.0, where frame 4 stands, so the voice does not stop during the
  // test. Frame 1 at 0.5 gives (0 + 64) / 2 = 32 and frame 3 at 1.5 gives (64 - 64) / 2 = 0.
  card.voice(0, 0, 0, 3, 1000);
  card.write8(reg::VoiceControl, 0);
  card.run_until({5, 60600});
  const double full = 256 * FullVolume;
  EXPECT_EQ(card.sound.left(0), 0);
  EXPECT_NEAR(card.sound.left(1), 32 * full, 1);
  EXPECT_NEAR(card.sound.left(2), 64 * full, 1);
  EXPECT_NEAR(card.sound.left(3), 0, 1);
  EXPECT_NEAR(card.sound.left(4), -64 * full, 1);
}

TEST(Gf1StandIn, PanIsConstantPowerFromFarLeftToFarRight) {
  struct Case {
    std::uint8_t pan;
    double left, right;
  };
  // The angle is pan x pi / 30, a quarter turn at 15. Left and right are its cosine and sine, so
  // their squares add to 1: pan 7 gives 0.743 and 0.669.
  for (const Case c : {Case{0, 1, 0}, Case{15, 0, 1}, Case{7, std::cos(7 * M_PI / 30), std::sin(7 * M_PI / 30)},
                       Case{9, std::cos(9 * M_PI / 30), std::sin(9 * M_PI / 30)}}) {
    Card card;
    card.poke(0, 127);
    card.poke(1, 127);
    card.voice(0, 0, 0, 1, 0, c.pan);  // a still voice holds its byte
    card.run_until({1, 1000});
    const double full = 127 * 256 * FullVolume;
    EXPECT_NEAR(card.sound.left(20), c.left * full, 2) << int{c.pan};
    EXPECT_NEAR(card.sound.right(20), c.right * full, 2) << int{c.pan};
  }
}

TEST(Gf1StandIn, RampsStopAtTheirBoundInBothDirections) {
  struct Case {
    std::uint16_t from;      // CurrentVolume word
    std::uint8_t direction;  // RampControl
    std::uint16_t bound;     // CurrentVolume once the ramp has stopped
  };
  for (const Case c : {Case{0x4E20, 0x00, 0xDF00}, Case{0xDF80, 0x40, 0x4E00}}) {
    Card card;
    card.voice(0, 0, 0, 1, 0, 0, c.from);
    card.write8(reg::RampRate, 0x3F);
    card.write16(reg::RampStart, 0x4E20);  // the card keeps the high byte
    card.write16(reg::RampEnd, 0xDF80);
    card.write8(reg::RampControl, c.direction);
    // 0x90E level steps at 63 a frame of the 20-voice chip (30870 Hz): about 1.2 ms.
    card.run_until({5, 10'000});
    card.select(0);
    // At 0.5 ms about 15 of the 37 steps are done, so the ramp is still on its way in both cases.
    const std::uint16_t halfway = card.read16(reg::ReadBack | reg::CurrentVolume);
    EXPECT_NE(halfway, c.bound);
    EXPECT_TRUE(card.read8(reg::ReadBack | reg::RampControl) == c.direction);
    card.run_until({2, 1000});
    card.select(0);
    // The last step is cut off at the bound: going up, 1250 + 37 x 63 = 3581 would pass level 3568
    // (0xDF0).
    EXPECT_EQ(card.read16(reg::ReadBack | reg::CurrentVolume), c.bound);
    EXPECT_TRUE(card.read8(reg::ReadBack | reg::RampControl) & control::Stopped);
  }
}

TEST(Gf1StandIn, LoopingRampsStartAgainOrTurnAtTheirBounds) {
  struct Case {
    const char* what;
    std::uint16_t from;     // CurrentVolume word
    std::uint8_t control;   // RampControl
    std::vector<int> levels;  // after each ramp update
  };
  // The bounds are levels 0x400 and 0x480, four steps of 32 apart. A plain loop goes to the other
  // bound in place of the one it reaches, so 0x480 is not seen going up; a bidirectional one shows
  // it and turns.
  const Case cases[] = {
      {"up, looped: at the end again from the start", 0x4000, control::Loop, {0x420, 0x440, 0x460, 0x400, 0x420, 0x440}},
      {"up, bidirectional: turns on the end", 0x4000, control::Loop | control::Bidirectional,
       {0x420, 0x440, 0x460, 0x480, 0x460, 0x440, 0x420, 0x400, 0x420}},
      {"down, looped: at the start again from the end", 0x4800, control::Backwards | control::Loop,
       {0x460, 0x440, 0x420, 0x480, 0x460}},
      {"down, bidirectional: turns on the start", 0x4800, control::Backwards | control::Loop | control::Bidirectional,
       {0x460, 0x440, 0x420, 0x400, 0x420, 0x440, 0x460, 0x480, 0x460}},
  };
  // 32 level steps every 512 chip frames of the 20-voice chip, 1.619695497 us a voice each.
  constexpr std::int64_t Femtoseconds = 1'000'000'000'000'000;
  constexpr std::int64_t UpdatePeriod = 512 * 20 * std::int64_t{1'619'695'497};
  for (const Case& c : cases) {
    Card card;
    card.voice(0, 0, 0, 1, 0, 0, c.from);
    // The top two bits choose one step every 512 chip frames, slow enough to read the level after
    // each.
    card.write8(reg::RampRate, 0xC0 | 32);
    card.write8(reg::RampStart, 0x40);
    card.write8(reg::RampEnd, 0x48);
    card.write8(reg::RampControl, c.control);
    std::vector<int> levels;
    for (std::size_t k = 0; k < c.levels.size(); ++k) {
      // Reads halfway between two updates: k = 0 gives 1.5 periods, after the first update and
      // before the second.
      card.run_until({static_cast<std::int64_t>(k) * UpdatePeriod + UpdatePeriod * 3 / 2, Femtoseconds});
      card.select(0);
      levels.push_back(card.read16(reg::ReadBack | reg::CurrentVolume) >> 4);
    }
    EXPECT_EQ(levels, c.levels) << c.what;
    EXPECT_FALSE(card.read8(reg::ReadBack | reg::RampControl) & control::Stopped) << c.what;
  }
}

TEST(Gf1StandIn, ReadsBackWhatWasWritten) {
  struct Case {
    std::uint8_t reg;
    std::uint16_t written;  // a byte register takes the value's low byte
    std::uint16_t read;     // through the 16-bit data port
  };
  // The card keeps fewer bits of some: 13 of the loop end's high word, the top 12 of the volume,
  // the low 4 of the pan. Ramp control written as 0x42 comes back with bit 0 set as well.
  const Case cases[] = {
      {reg::FrequencyControl, 0x1234, 0x1234}, {reg::LoopStartHigh, 0x1ABC, 0x1ABC},
      {reg::LoopStartLow, 0xFE01, 0xFE01},     {reg::LoopEndHigh, 0xFFFF, 0x1FFF},
      {reg::LoopEndLow, 0x4321, 0x4321},       {reg::RampRate, 0x7F, 0x7F},
      {reg::RampStart, 0x55, 0x55},            {reg::RampEnd, 0xAA, 0xAA},
      {reg::CurrentVolume, 0xBCDF, 0xBCD0},    {reg::PositionHigh, 0x0123, 0x0123},
      {reg::PositionLow, 0x8E00, 0x8E00},      {reg::PanPosition, 0x1B, 0x0B},
      {reg::VoiceControl, 0x08, 0x08},         {reg::RampControl, 0x42, 0x43},
  };
  for (const Case& c : cases) {
    Card card;
    card.select(5);
    const bool word = c.reg == reg::FrequencyControl || (c.reg >= reg::LoopStartHigh && c.reg <= reg::LoopEndLow) ||
                      (c.reg >= reg::CurrentVolume && c.reg <= reg::PositionLow);
    if (word) card.write16(c.reg, c.written);
    else card.write8(c.reg, static_cast<std::uint8_t>(c.written));
    card.select(4);  // another voice's registers are its own
    EXPECT_NE(card.read16(static_cast<std::uint8_t>(reg::ReadBack | c.reg)), c.read) << register_name(c.reg);
    card.select(5);
    const std::uint16_t read = card.read16(static_cast<std::uint8_t>(reg::ReadBack | c.reg));
    // A byte register arrives in the upper half of the word, 0x7F as 0x7F00. An 8-bit read of a
    // word register gives its upper byte, 0x12 of 0x1234.
    EXPECT_EQ(word ? read : read >> 8, c.read) << register_name(c.reg);
    EXPECT_EQ(card.read8(static_cast<std::uint8_t>(reg::ReadBack | c.reg)), (word ? c.read >> 8 : c.read) & 0xFF)
        << register_name(c.reg);
  }
  Card card;
  EXPECT_EQ(card.read8(reg::ReadBack | reg::ActiveVoices), 0xD3);
  EXPECT_EQ(card.read8(reg::Reset), reset::Run | reset::DacEnable);
  EXPECT_EQ(card.read8(reg::IrqSource), 0);
}

TEST(Gf1StandIn, ARegisterWriteTakesEffectAtItsExactSample) {
  Card card;
  card.poke(0, 100);
  card.poke(1, 100);
  card.voice(0, 0, 0, 1, 0, 0, 0);  // level 0: inaudible
  // Moves the clock without rendering, so the card has to give frames 0 to 999 the old level
  // although the volume changes before run_until asks for them.
  card.clock.advance_to({1000, 48000});
  card.select(0);
  card.write16(reg::CurrentVolume, 0xFFF0);
  card.run_until({2000, 48000});
  ASSERT_EQ(card.sound.frames(), 2000u);
  EXPECT_EQ(card.sound.left(999), 0);
  EXPECT_NE(card.sound.left(1000), 0);
}

TEST(Gf1StandIn, MixControlTurnsTheOutputOffWhileVoicesRunOn) {
  Card card;
  for (std::uint32_t a = 0; a < 2000; ++a) card.poke(a, 100);
  card.voice(0, 0, 0, 2000, 1000);
  card.write8(reg::VoiceControl, 0);
  // 3 sets one bit more than the 1 the constructor wrote, and that bit turns the output off.
  card.gus.out8(Card::Base + port::MixControl, 3);
  card.run_until({10, 48000});
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(card.sound.left(i), 0);
  EXPECT_EQ(card.position(), 6u);  // 10 frames of 0.63 bytes
}

TEST(Gf1StandIn, LoudSumsClampInsteadOfWrapping) {
  struct Case {
    int voices;
    std::int8_t byte;
    std::uint16_t volume;  // CurrentVolume
    std::uint8_t pan;
    std::int16_t minimum, maximum;
  };
  // The player's loudest level (0xDF80) on four voices at its pans stays below full scale; one
  // voice at the chip's top level just reaches it, and more are clamped, in both directions.
  for (const Case c : {Case{4, 127, 0xDF80, 6, 20000, 28000}, Case{1, 127, 0xFFF0, 0, 32000, 32766},
                       Case{4, 127, 0xFFF0, 0, 32767, 32767}, Case{8, -128, 0xFFF0, 0, -32768, -32768}}) {
    Card card;
    card.poke(0, c.byte);
    card.poke(1, c.byte);
    // The voices play the same two bytes, so the sum is a multiple of one voice: 127 x 256 x
    // 511/512 = 32448 fits in 16 bits, four times that does not.
    for (int v = 0; v < c.voices; ++v) card.voice(static_cast<std::uint8_t>(v), 0, 0, 1, 0, c.pan, c.volume);
    card.run_until({1, 1000});
    EXPECT_GE(card.sound.left(5), c.minimum) << c.voices;
    EXPECT_LE(card.sound.left(5), c.maximum) << c.voices;
  }
}

TEST(Gf1StandIn, IgnoresPortsOfAnotherBase) {
  Card card;
  // At the card's own base these two writes would clear the reset register and with it DacEnable.
  card.gus.out8(0x220 + port::RegisterSelect, reg::Reset);
  card.gus.out8(0x220 + port::DataHigh, 0);
  EXPECT_TRUE(card.gus.output_audible());
}

}  // namespace
}  // namespace mode13
