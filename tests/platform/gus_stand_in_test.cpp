#include "platform/gus_stand_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mode13 {
namespace {

using namespace gf1;

struct RecordedSound final : SoundOutput {
  std::vector<std::int16_t> samples;  // interleaved left, right
  void write_frames(const std::int16_t* s, std::size_t frames) override {
    samples.insert(samples.end(), s, s + 2 * frames);
  }
  std::int16_t left(std::size_t i) const { return samples[2 * i]; }
  std::int16_t right(std::size_t i) const { return samples[2 * i + 1]; }
  std::size_t frames() const { return samples.size() / 2; }
};

// A card at 0x240 with 20 active voices, driven through its ports as a driver would; `dac` sees
// every chip frame, `sound` the host's frames.
struct Card {
  static constexpr std::uint16_t Base = 0x240;
  explicit Card(bool filter = true, bool host_sound = true)
      : gus(clock, Base, 48000, filter, host_sound) {
    gus.set_output(&sound);
    gus.set_dac_output(&dac);
    write8(reg::Reset, reset::Run | reset::DacEnable);
    write8(reg::ActiveVoices, 0xD3);  // 20 voices
    gus.out8(Base + port::MixControl, mix::LineInOff);
  }
  void select(std::uint8_t v) { gus.out8(Base + port::VoiceSelect, v); }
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
    write16(reg::DramAddressLow, static_cast<std::uint16_t>(a));
    write8(reg::DramAddressHigh, static_cast<std::uint8_t>(a >> 16));
    gus.out8(Base + port::DramData, static_cast<std::uint8_t>(b));
  }
  void set_address(std::uint8_t high_reg, std::uint32_t a) {
    write16(high_reg, address_high(a));
    write16(static_cast<std::uint8_t>(high_reg + 1), address_low(a));
  }
  // Voice v at full volume, pan far left, from `start` towards `end`.
  void voice(std::uint8_t v, std::uint32_t start, std::uint32_t loop_start, std::uint32_t end,
             std::uint16_t frequency, std::uint8_t pan = 0, std::uint16_t volume = 0xFFF0) {
    select(v);
    set_address(reg::PositionHigh, start);
    set_address(reg::LoopStartHigh, loop_start);
    set_address(reg::LoopEndHigh, end);
    write16(reg::FrequencyControl, frequency);
    write16(reg::CurrentVolume, volume);
    write8(reg::PanPosition, pan);
  }
  // The position with its 9-bit fraction, in 1/512 byte.
  std::uint32_t position() {
    const std::uint16_t hi = read16(reg::ReadBack | reg::PositionHigh);
    const std::uint16_t lo = read16(reg::ReadBack | reg::PositionLow);
    return (static_cast<std::uint32_t>(hi) << 16 | lo) & 0x1FFF'FFFF;
  }
  void run_until(Instant t) {
    clock.advance_to(t);
    gus.render_until(t);
  }
  // The instant chip frame n begins, with the chip at `voices` active voices since time 0.
  static Instant chip_frame(std::int64_t n, int voices = 20) {
    return {n * voices, GusOutputStage::ChipClock};
  }

  MachineClock clock;
  RecordedSound sound, dac;
  GusStandIn gus;
};

// Full volume (level 4095) is 511/512 of full scale; a byte b at it is b x 256 x that.
constexpr double FullVolume = 511.0 / 512.0;
constexpr double FullByte = 256 * FullVolume;

TEST(GusStandIn, OneShotVoicePlaysToItsEndAndThenAddsNothing) {
  Card card;
  for (std::uint32_t a = 0; a <= 100; ++a) card.poke(a, 100);
  // FrequencyControl 1024: one byte a chip frame, so frames 0..99 play bytes 0..99.
  card.voice(0, 0, 0, 100, 1024);
  card.write8(reg::VoiceControl, control::PlayOnce);
  card.run_until(Card::chip_frame(150));

  ASSERT_EQ(card.dac.frames(), 150u);
  for (std::size_t i = 0; i < 150; ++i) {
    EXPECT_NEAR(card.dac.left(i), i < 100 ? 100 * FullByte : 0, 1) << "frame " << i;
  }
  EXPECT_EQ(card.dac.right(10), 0);  // pan 0 is far left
  EXPECT_EQ(card.position(), 100u << 9);
  card.select(0);
  EXPECT_TRUE(card.read8(reg::ReadBack | reg::VoiceControl) & control::Stopped);
}

TEST(GusStandIn, WithoutHostSoundTheChipRunsAlikeAndNothingReachesTheHost) {
  Card with(true, true), without(true, false);
  for (Card* card : {&with, &without}) {
    for (std::uint32_t a = 0; a <= 300; ++a) card->poke(a, static_cast<std::int8_t>(a * 7));
    card->voice(0, 0, 40, 300, 1500);
    card->write8(reg::VoiceControl, control::Loop);
    card->run_until(Card::chip_frame(2000));
  }
  EXPECT_EQ(without.dac.samples, with.dac.samples);
  EXPECT_EQ(without.position(), with.position());
  EXPECT_GT(with.sound.frames(), 3000u);
  EXPECT_EQ(without.sound.frames(), 0u);
  EXPECT_EQ(without.gus.frames_rendered(), 0);
}

TEST(GusStandIn, AVoiceMovesFrequencyControlOver1024BytesAChipFrame) {
  struct Case {
    std::uint16_t frequency;
    std::uint32_t after_100;  // the position after 100 chip frames, in 1/512 byte
  };
  // Bit 0 counts: the position keeps a fraction bit below the 9 its registers show, so an odd
  // value moves half a register step a frame more than the even one below it.
  for (const Case c : {Case{1024, 100 << 9}, Case{2048, 200 << 9}, Case{512, 50 << 9},
                       Case{1025, (100 << 9) + 50}, Case{437, 21850}, Case{3, 150}, Case{1, 50}}) {
    Card card;
    card.voice(0, 0, 0, 0xFFFFF, c.frequency);
    card.write8(reg::VoiceControl, control::PlayOnce);
    card.run_until(Card::chip_frame(100));
    EXPECT_EQ(card.position(), c.after_100) << c.frequency;
  }

  // The hidden bit: one frame at FrequencyControl 1 reads as no move, two as one register step; a
  // write of the position's low half clears it.
  Card card;
  card.voice(0, 0, 0, 0xFFFFF, 1);
  card.write8(reg::VoiceControl, control::PlayOnce);
  card.run_until(Card::chip_frame(1));
  EXPECT_EQ(card.position(), 0u);
  card.run_until(Card::chip_frame(2));
  EXPECT_EQ(card.position(), 1u);
  card.run_until(Card::chip_frame(3));
  card.write16(reg::PositionLow, 0);
  card.run_until(Card::chip_frame(4));
  EXPECT_EQ(card.position(), 0u);
}

TEST(GusStandIn, LoopedVoiceGoesBackByTheLoopLength) {
  Card card;
  for (std::uint32_t a = 0; a < 12; ++a) card.poke(a, static_cast<std::int8_t>(10 * (a + 1)));
  card.voice(0, 0, 2, 10, 1024);
  card.write8(reg::VoiceControl, control::Loop);
  card.run_until(Card::chip_frame(30));

  ASSERT_EQ(card.dac.frames(), 30u);
  // Positions 0..9, then 2..9 again and again.
  for (std::size_t i = 0; i < 30; ++i) {
    const std::size_t expected = i < 10 ? i : 2 + (i - 10) % 8;
    EXPECT_NEAR(card.dac.left(i), 10 * static_cast<double>(expected + 1) * FullByte, 1)
        << "frame " << i;
  }
  EXPECT_EQ(card.position(), (2 + (30 - 10) % 8u) << 9);
  card.select(0);
  EXPECT_FALSE(card.read8(reg::ReadBack | reg::VoiceControl) & control::Stopped);

  // Started past its loop's end, a voice plays that byte, then comes into the loop by what it
  // went past the end: 11 + 1 - 10 = 2 bytes into it.
  Card past;
  for (std::uint32_t a = 0; a < 12; ++a) past.poke(a, static_cast<std::int8_t>(10 * (a + 1)));
  past.voice(0, 11, 2, 10, 1024);
  past.write8(reg::VoiceControl, control::Loop);
  past.run_until(Card::chip_frame(3));
  EXPECT_NEAR(past.dac.left(0), 120 * FullByte, 1);
  EXPECT_NEAR(past.dac.left(1), 50 * FullByte, 1);
  EXPECT_NEAR(past.dac.left(2), 60 * FullByte, 1);
}

TEST(GusStandIn, BackwardsAndBidirectionalVoices) {
  constexpr std::uint32_t Silent = ~0u;
  struct Case {
    const char* what;
    std::uint32_t start;
    std::uint8_t control;
    std::vector<std::uint32_t> positions;  // the byte each frame plays
  };
  const Case cases[] = {
      {"backwards once, stopping at the loop start",
       6,
       control::Backwards,
       {6, 5, 4, 3, Silent, Silent}},
      {"bidirectional loop",
       0,
       control::Loop | control::Bidirectional,
       {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 3, 4}},
      {"backwards loop, again from the loop end",
       6,
       control::Backwards | control::Loop,
       {6, 5, 4, 3, 6, 5, 4, 3, 6}},
      {"bidirectional loop started backwards",
       4,
       control::Backwards | control::Loop | control::Bidirectional,
       {4, 3, 2, 3, 4, 5, 6, 5, 4}},
  };
  for (const Case& c : cases) {
    Card card;
    for (std::uint32_t a = 0; a < 12; ++a) card.poke(a, static_cast<std::int8_t>(10 * (a + 1)));
    card.voice(0, c.start, 2, 6, 1024);
    card.write8(reg::VoiceControl, c.control);
    card.run_until(Card::chip_frame(static_cast<std::int64_t>(c.positions.size())));
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      const double expected = c.positions[i] == Silent ? 0 : 10 * (c.positions[i] + 1) * FullByte;
      EXPECT_NEAR(card.dac.left(i), expected, 1) << c.what << " frame " << i;
    }
  }
}

TEST(GusStandIn, InterpolatesBetweenAByteAndTheNext) {
  constexpr std::uint32_t Last = gf1::DramMask;
  Card card;
  card.poke(0, 0);
  card.poke(1, 64);
  card.poke(2, -64);
  card.voice(0, 0, 0, 3, 512);  // half a byte a frame
  card.write8(reg::VoiceControl, control::PlayOnce);
  card.run_until(Card::chip_frame(5));
  EXPECT_EQ(card.dac.left(0), 0);
  EXPECT_NEAR(card.dac.left(1), 32 * FullByte, 1);
  EXPECT_NEAR(card.dac.left(2), 64 * FullByte, 1);
  EXPECT_NEAR(card.dac.left(3), 0, 1);
  EXPECT_NEAR(card.dac.left(4), -64 * FullByte, 1);

  // The byte after the last address is the first one's, written after the voice's own.
  Card wraps;
  wraps.poke(Last, 0);
  wraps.poke(0, 64);
  wraps.voice(0, Last, 0, Last, 512);
  wraps.write16(reg::PositionLow, static_cast<std::uint16_t>(address_low(Last) | 256));
  wraps.write16(reg::LoopEndLow, static_cast<std::uint16_t>(address_low(Last) | 511));
  wraps.write8(reg::VoiceControl, control::PlayOnce);
  wraps.run_until(Card::chip_frame(3));
  EXPECT_NEAR(wraps.dac.left(0), 32 * FullByte, 1);
  EXPECT_EQ(wraps.dac.left(1), 0);
}

TEST(GusStandIn, VoicesMixTheSameFramesInVectorAndInPlainCode) {
  // Random voices over random bytes, near the memory's end too: every direction and loop mode,
  // steps from a fraction of a byte to tens of bytes a frame, some ramping; changed part way.
  std::mt19937 random(11);
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  Card vector, plain;
  if (!vector.gus.vector_mix()) GTEST_SKIP() << "no AVX2 here: only the plain mix runs";
  plain.gus.set_vector_mix(false);
  const auto both = [&](const auto& f) {
    f(vector);
    f(plain);
  };
  for (std::uint32_t a = 0; a < 4096; ++a) {
    const auto b = static_cast<std::int8_t>(random());
    both([&](Card& c) { c.poke(a < 2048 ? a : gf1::DramMask - 4095 + a, b); });
  }
  for (int round = 0; round < 2; ++round) {
    for (std::uint8_t v = 0; v < 12; ++v) {
      const std::uint32_t base = pick(2) ? 0 : gf1::DramMask - 2047;
      const std::uint32_t start = base + pick(2000), loop = base + pick(1000);
      const std::uint32_t end = loop + 1 + pick(1000);
      const auto frequency = static_cast<std::uint16_t>(pick(2) ? pick(2048) : pick(65536));
      const auto volume = static_cast<std::uint16_t>(0x8000 + pick(0x7FF0));
      const auto pan = static_cast<std::uint8_t>(pick(16));
      const std::uint8_t mode = static_cast<std::uint8_t>((pick(2) ? control::Loop : 0) |
                                                          (pick(2) ? control::Bidirectional : 0) |
                                                          (pick(2) ? control::Backwards : 0));
      const bool ramps = pick(3) == 0;
      const auto rate = static_cast<std::uint8_t>(pick(256));
      both([&](Card& c) {
        c.voice(v, start, loop, end, frequency, pan, volume);
        if (ramps) {
          c.write8(reg::RampRate, rate);
          c.write16(reg::RampStart, 0x1000);
          c.write16(reg::RampEnd, 0xF000);
          c.write8(reg::RampControl, control::Loop | control::Bidirectional);
        }
        c.write8(reg::VoiceControl, mode);
      });
    }
    both([&](Card& c) { c.run_until(Card::chip_frame(3000 * (round + 1))); });
  }
  ASSERT_EQ(vector.dac.frames(), 6000u);
  EXPECT_EQ(vector.dac.samples, plain.dac.samples);
}

TEST(GusStandIn, PanIsConstantPowerFromFarLeftToFarRight) {
  struct Case {
    std::uint8_t pan;
    double left, right;
  };
  for (const Case c :
       {Case{0, 1, 0}, Case{15, 0, 1}, Case{7, std::cos(7 * M_PI / 30), std::sin(7 * M_PI / 30)},
        Case{9, std::cos(9 * M_PI / 30), std::sin(9 * M_PI / 30)}}) {
    Card card;
    card.poke(0, 127);
    card.poke(1, 127);
    card.voice(0, 0, 0, 1, 1024, c.pan);
    card.write8(reg::VoiceControl, control::Loop);
    card.run_until(Card::chip_frame(30));
    EXPECT_NEAR(card.dac.left(20), c.left * 127 * FullByte, 3) << int{c.pan};
    EXPECT_NEAR(card.dac.right(20), c.right * 127 * FullByte, 3) << int{c.pan};
  }
}

TEST(GusStandIn, ARampingVoiceSoundsAtEachLevelFromTheFrameAfterItsUpdate) {
  // A ramp moving every 8 frames from frame 0, on a voice whose bytes are all alike (and whose
  // loop is longer than the run): the level of frames 0..7 is the first, frame 8 sounds the second,
  // and so on.
  Card card;
  for (std::uint32_t a = 0; a <= 48; ++a) card.poke(a, 100);
  card.voice(0, 0, 0, 48, 1024, 0, 0x4E20);
  card.write8(reg::RampRate, 0x40 | 0x3F);
  card.write16(reg::RampStart, 0x4E20);
  card.write16(reg::RampEnd, 0xDF80);
  card.write8(reg::VoiceControl, control::Loop);
  card.write8(reg::RampControl, control::PlayOnce);
  card.run_until(Card::chip_frame(41));
  for (std::size_t i = 1; i < 40; ++i) {
    if (i % 8 == 0) EXPECT_GT(card.dac.left(i), card.dac.left(i - 1)) << i;
    else EXPECT_EQ(card.dac.left(i), card.dac.left(i - 1)) << i;
  }
}

TEST(GusStandIn, ARampTakesTheChipFramesItsRateAndRangeGive) {
  struct Case {
    std::uint8_t rate;       // RampRate
    std::uint16_t from;      // CurrentVolume word
    std::uint8_t direction;  // RampControl
    std::int64_t frames;     // until it stops
    std::uint16_t bound;     // CurrentVolume then
  };
  // 0x4E2 up to 0xDF0 is 2318 level steps, 37 updates of 63; 0xDF8 down to 0x4E0 is 2328, 37 again,
  // or 146 of 16.
  for (const Case c : {Case{0x3F, 0x4E20, control::PlayOnce, 37, 0xDF00},
                       Case{0x3F, 0xDF80, control::Backwards, 37, 0x4E00},
                       Case{0x40 | 0x3F, 0x4E20, control::PlayOnce, 37 * 8, 0xDF00},
                       Case{0x80 | 0x10, 0xDF80, control::Backwards, 146 * 64, 0x4E00}}) {
    Card card;
    card.voice(0, 0, 0, 1, 0, 0, c.from);
    card.write8(reg::RampRate, c.rate);
    card.write16(reg::RampStart, 0x4E20);  // the card keeps the high byte
    card.write16(reg::RampEnd, 0xDF80);
    card.write8(reg::RampControl, c.direction);
    card.run_until(Card::chip_frame(c.frames - 1));
    card.select(0);
    EXPECT_NE(card.read16(reg::ReadBack | reg::CurrentVolume), c.bound) << int{c.rate};
    EXPECT_EQ(card.read8(reg::ReadBack | reg::RampControl), c.direction) << int{c.rate};
    card.run_until(Card::chip_frame(c.frames));
    card.select(0);
    EXPECT_EQ(card.read16(reg::ReadBack | reg::CurrentVolume), c.bound) << int{c.rate};
    EXPECT_TRUE(card.read8(reg::ReadBack | reg::RampControl) & control::Stopped) << int{c.rate};
  }
}

// The frequency of a steady tone from its upward zero crossings, interpolated between samples.
double measured_frequency(const RecordedSound& s, std::size_t from, double rate) {
  double first = -1, last = -1;
  int periods = -1;
  for (std::size_t i = from + 1; i < s.frames(); ++i) {
    const double a = s.left(i - 1), b = s.left(i);
    if (a < 0 && b >= 0) {
      last = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = last;
      ++periods;
    }
  }
  return periods > 0 ? periods * rate / (last - first) : 0;
}

TEST(GusStandIn, AVoiceSoundsAtThePitchTheChipsRateGives) {
  // A 64-byte sine looped at one byte a frame sounds at the chip's rate / 64: 620544 / voices / 64.
  for (const int voices : {14, 20, 32}) {
    Card card;
    card.write8(reg::ActiveVoices, active_voices_value(voices));
    for (std::uint32_t a = 0; a <= 64; ++a)
      card.poke(a, static_cast<std::int8_t>(std::lround(100 * std::sin(a * M_PI / 32))));
    card.voice(0, 0, 0, 64, 1024, 0, 0xC000);
    card.write8(reg::VoiceControl, control::Loop);
    card.run_until({1, 1});
    const double expected = 620544.0 / voices / 64;
    EXPECT_NEAR(measured_frequency(card.sound, 4800, 48000), expected, expected * 1e-5)
        << voices << " voices";
  }
}

TEST(GusStandIn, ARegisterWriteTakesEffectAtItsExactChipFrame) {
  // A write at the instant frame 1000 begins reaches frame 1000; one a little later, frame 1001.
  const Instant at_1000 = Card::chip_frame(1000);
  for (const Instant when : {at_1000, Instant{2 * at_1000.count + 1, 2 * at_1000.rate}}) {
    Card card;
    card.poke(0, 100);
    card.poke(1, 100);
    card.voice(0, 0, 0, 1, 1024, 0, 0);  // level 0: inaudible
    card.write8(reg::VoiceControl, control::Loop);
    card.clock.advance_to(when);
    card.select(0);
    card.write16(reg::CurrentVolume, 0xFFF0);
    card.run_until(Card::chip_frame(2000));
    ASSERT_EQ(card.dac.frames(), 2000u);
    const std::size_t first = when == at_1000 ? 1000 : 1001;
    EXPECT_EQ(card.dac.left(first - 1), 0);
    EXPECT_NE(card.dac.left(first), 0);
  }
}

TEST(GusStandIn, ChipFramesComeAt620544OverTheActiveVoicesASecond) {
  // A voice every 1 / 620544 s: frame k begins at k x voices / 620544 s. In one second the frames
  // that begin are 620544 / voices rounded up; in `voices` seconds exactly 620544, the next one
  // beginning on the second itself.
  struct Case {
    int voices;
    std::int64_t in_one_second;
  };
  for (const Case c : {Case{14, 44325}, Case{20, 31028}, Case{32, 19392}}) {
    Card card;
    card.write8(reg::ActiveVoices, active_voices_value(c.voices));
    card.run_until({1, 1});
    EXPECT_EQ(card.gus.chip_frames(), c.in_one_second) << c.voices;
    card.clock.advance_to({c.voices, 1});
    EXPECT_EQ(card.gus.chip_frame_now(), 620544) << c.voices;
    card.clock.advance_to({2 * c.voices * 620544 + 1, 2 * 620544});
    EXPECT_EQ(card.gus.chip_frame_now(), 620545) << c.voices;
  }
  Card card;
  card.write8(reg::ActiveVoices, active_voices_value(32));
  card.run_until({32, 1});
  EXPECT_EQ(card.gus.chip_frames(), 620544);
}

TEST(GusStandIn, TheActiveVoicesSetTheChipsRateAtOnce) {
  // Frames every 20 ticks from tick 0: those before 0.1 s (62054.4 ticks) are 3103; the frame in
  // making at a change keeps its time (3103 at tick 62060) and the frames after it come at the new
  // rate: 4433 of 14 ticks before 0.2 s (124108.8), 4432 more before 0.3 s, then 7757 of 32 ticks
  // before 0.7 s.
  Card card;
  card.run_until({1, 10});
  EXPECT_EQ(card.gus.chip_frames(), 3103);
  card.write8(reg::ActiveVoices, 0xCD);  // 14
  card.run_until({2, 10});
  EXPECT_EQ(card.gus.chip_frames(), 3103 + 4433);
  card.write8(reg::ActiveVoices, 0xC5);  // 6 voices: the chip runs no faster than with 14
  card.run_until({3, 10});
  EXPECT_EQ(card.gus.chip_frames(), 3103 + 4433 + 4432);
  card.write8(reg::ActiveVoices, 0xDF);  // 32
  card.run_until({7, 10});
  EXPECT_EQ(card.gus.chip_frames(), 3103 + 4433 + 4432 + 7757);
  EXPECT_DOUBLE_EQ(card.gus.chip_frame_rate(), 19392);
  EXPECT_EQ(card.sound.frames(),
            7 * 4800u);  // the host's frames come as due, whatever the chip's rate
}

TEST(GusStandIn, LoopingRampsStartAgainOrTurnAtTheirBounds) {
  struct Case {
    const char* what;
    std::uint16_t from;       // CurrentVolume word
    std::uint8_t control;     // RampControl
    std::vector<int> levels;  // after each ramp update
  };
  const Case cases[] = {
      {"up, looped: at the end again from the start",
       0x4000,
       control::Loop,
       {0x420, 0x440, 0x460, 0x400, 0x420, 0x440}},
      {"up, bidirectional: turns on the end",
       0x4000,
       control::Loop | control::Bidirectional,
       {0x420, 0x440, 0x460, 0x480, 0x460, 0x440, 0x420, 0x400, 0x420}},
      {"down, looped: at the start again from the end",
       0x4800,
       control::Backwards | control::Loop,
       {0x460, 0x440, 0x420, 0x480, 0x460}},
      {"down, bidirectional: turns on the start",
       0x4800,
       control::Backwards | control::Loop | control::Bidirectional,
       {0x460, 0x440, 0x420, 0x400, 0x420, 0x440, 0x460, 0x480, 0x460}},
  };
  // 32 level steps every 512 chip frames.
  for (const Case& c : cases) {
    Card card;
    card.voice(0, 0, 0, 1, 0, 0, c.from);
    card.write8(reg::RampRate, 0xC0 | 32);
    card.write8(reg::RampStart, 0x40);
    card.write8(reg::RampEnd, 0x48);
    card.write8(reg::RampControl, c.control);
    std::vector<int> levels;
    for (std::size_t k = 0; k < c.levels.size(); ++k) {
      card.run_until(Card::chip_frame(512 * static_cast<std::int64_t>(k + 1)));
      card.select(0);
      levels.push_back(card.read16(reg::ReadBack | reg::CurrentVolume) >> 4);
    }
    EXPECT_EQ(levels, c.levels) << c.what;
    EXPECT_FALSE(card.read8(reg::ReadBack | reg::RampControl) & control::Stopped) << c.what;
  }
}

TEST(GusStandIn, ReadsBackWhatWasWritten) {
  struct Case {
    std::uint8_t reg;
    std::uint16_t written;  // a byte register takes the value's low byte
    std::uint16_t read;     // through the 16-bit data port
  };
  const Case cases[] = {
      {reg::FrequencyControl, 0x1234, 0x1234},
      {reg::LoopStartHigh, 0x1ABC, 0x1ABC},
      {reg::LoopStartLow, 0xFE01, 0xFE01},
      {reg::LoopEndHigh, 0xFFFF, 0x1FFF},
      {reg::LoopEndLow, 0x4321, 0x4321},
      {reg::RampRate, 0x7F, 0x7F},
      {reg::RampStart, 0x55, 0x55},
      {reg::RampEnd, 0xAA, 0xAA},
      {reg::CurrentVolume, 0xBCDF, 0xBCD0},
      {reg::PositionHigh, 0x0123, 0x0123},
      {reg::PositionLow, 0x8E00, 0x8E00},
      {reg::PanPosition, 0x1B, 0x0B},
      {reg::VoiceControl, 0x08, 0x08},
      {reg::RampControl, 0x42, 0x43},
  };
  for (const Case& c : cases) {
    Card card;
    card.select(5);
    const bool word = c.reg == reg::FrequencyControl ||
                      (c.reg >= reg::LoopStartHigh && c.reg <= reg::LoopEndLow) ||
                      (c.reg >= reg::CurrentVolume && c.reg <= reg::PositionLow);
    if (word) card.write16(c.reg, c.written);
    else card.write8(c.reg, static_cast<std::uint8_t>(c.written));
    card.select(4);  // another voice's registers are its own
    EXPECT_NE(card.read16(static_cast<std::uint8_t>(reg::ReadBack | c.reg)), c.read)
        << register_name(c.reg);
    card.select(5);
    const std::uint16_t read = card.read16(static_cast<std::uint8_t>(reg::ReadBack | c.reg));
    EXPECT_EQ(word ? read : read >> 8, c.read) << register_name(c.reg);
    EXPECT_EQ(card.read8(static_cast<std::uint8_t>(reg::ReadBack | c.reg)),
              (word ? c.read >> 8 : c.read) & 0xFF)
        << register_name(c.reg);
  }
  Card card;
  EXPECT_EQ(card.read8(reg::ReadBack | reg::ActiveVoices), 0xD3);
  EXPECT_EQ(card.read8(reg::Reset), reset::Run | reset::DacEnable);
  EXPECT_EQ(card.read8(reg::IrqSource), 0);
  // The ports themselves: the selects read back, the memory through its data port, the mix
  // control is write-only.
  card.poke(0x12345, 77);
  card.select(9);
  EXPECT_EQ(card.gus.in8(Card::Base + port::DramData), 77);
  EXPECT_EQ(card.gus.in8(Card::Base + port::VoiceSelect), 9);
  EXPECT_EQ(card.gus.in8(Card::Base + port::RegisterSelect), reg::DramAddressHigh);
  EXPECT_EQ(card.gus.in8(Card::Base + port::MixControl), 0xFF);
  EXPECT_EQ(card.gus.in8(Card::Base + port::IrqStatus), 0);
}

TEST(GusStandIn, HeldInResetTheChipStopsEveryVoice) {
  Card card;
  for (std::uint32_t a = 0; a < 100; ++a) card.poke(a, 100);
  for (std::uint8_t v = 0; v < 3; ++v) card.voice(v, 0, 0, 100, 1024);
  for (std::uint8_t v = 0; v < 3; ++v) {
    card.select(v);
    card.write8(reg::VoiceControl, control::Loop);
  }
  card.run_until(Card::chip_frame(5));
  card.write8(reg::Reset, reset::DacEnable);
  card.write8(reg::Reset, reset::Run | reset::DacEnable);
  card.run_until(Card::chip_frame(10));
  EXPECT_NE(card.dac.left(4), 0);
  for (std::size_t i = 5; i < 10; ++i) EXPECT_EQ(card.dac.left(i), 0) << i;
  for (std::uint8_t v = 0; v < 3; ++v) {
    card.select(v);
    EXPECT_TRUE(card.read8(reg::ReadBack | reg::VoiceControl) & control::Stopped);
  }
}

TEST(GusStandIn, MixControlTurnsTheOutputOffWhileVoicesRunOn) {
  Card card;
  for (std::uint32_t a = 0; a < 2000; ++a) card.poke(a, 100);
  card.voice(0, 0, 0, 2000, 1024);
  card.write8(reg::VoiceControl, control::PlayOnce);
  card.gus.out8(Card::Base + port::MixControl, mix::LineInOff | mix::LineOutOff);
  card.run_until(Card::chip_frame(10));
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(card.dac.left(i), 0);
  EXPECT_EQ(card.position(), 10u << 9);
}

TEST(GusStandIn, LoudSumsClampInsteadOfWrapping) {
  struct Case {
    int voices;
    std::int8_t byte;
    std::uint16_t volume;  // CurrentVolume
    std::uint8_t pan;
    std::int16_t minimum, maximum;
  };
  // The player's loudest level (0xDF80) on four voices at its pans stays below full scale; one
  // voice at the chip's top level just reaches it, and more are clamped, in both directions.
  for (const Case c :
       {Case{4, 127, 0xDF80, 6, 20000, 28000}, Case{1, 127, 0xFFF0, 0, 32000, 32766},
        Case{4, 127, 0xFFF0, 0, 32767, 32767}, Case{8, -128, 0xFFF0, 0, -32768, -32768}}) {
    Card card;
    card.poke(0, c.byte);
    card.poke(1, c.byte);
    for (int v = 0; v < c.voices; ++v) {
      card.voice(static_cast<std::uint8_t>(v), 0, 0, 1, 1024, c.pan, c.volume);
      card.write8(reg::VoiceControl, control::Loop);
    }
    card.run_until(Card::chip_frame(10));
    EXPECT_GE(card.dac.left(5), c.minimum) << c.voices;
    EXPECT_LE(card.dac.left(5), c.maximum) << c.voices;
  }
}

TEST(GusStandIn, IgnoresPortsOfAnotherBase) {
  Card card;
  card.gus.out8(0x220 + port::RegisterSelect, reg::Reset);
  card.gus.out8(0x220 + port::DataHigh, 0);
  EXPECT_TRUE(card.gus.output_audible());
}

}  // namespace
}  // namespace mode13

namespace mode13 {
namespace {

TEST(GusStandIn, AMutedVoiceMovesAsEverAndAddsNothingUntilItSoundsAgain) {
  // Three looped voices, one of them ramping; the muted card's sound is the one of a card whose
  // muted voice plays silent bytes, and its voices stand where the plain card's do.
  Card plain, muted, silent;
  for (Card* c : {&plain, &muted, &silent}) {
    for (std::uint32_t a = 0; a < 600; ++a) {
      const bool second = a >= 300;
      c->poke(a, static_cast<std::int8_t>(c == &silent && second ? 0 : a * 13));
    }
    c->voice(0, 0, 20, 290, 900, 3, 0xC000);
    c->voice(1, 300, 320, 590, 1300, 12, 0xB000);
    c->write8(reg::RampRate, 0x3F);
    c->write16(reg::RampStart, 0x2000);
    c->write16(reg::RampEnd, 0xE000);
    c->write8(reg::RampControl, control::Loop | control::Bidirectional);
    c->voice(2, 0, 0, 280, 2000, 7, 0xA000);
    for (std::uint8_t v = 0; v < 3; ++v) {
      c->select(v);
      c->write8(reg::VoiceControl, control::Loop);
    }
  }
  muted.gus.set_muted_voices(1u << 1);
  for (Card* c : {&plain, &muted, &silent}) c->run_until(Card::chip_frame(4000));
  EXPECT_EQ(muted.dac.samples, silent.dac.samples);
  EXPECT_NE(muted.dac.samples, plain.dac.samples);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(muted.gus.voice(v).wave.value, plain.gus.voice(v).wave.value);
    EXPECT_EQ(muted.gus.voice(v).ramp.value, plain.gus.voice(v).ramp.value);
  }
  // Unmuted, it sounds again from where it stands: the rest is the plain card's sound.
  muted.gus.set_muted_voices(0);
  const std::size_t from = muted.dac.samples.size();
  for (Card* c : {&plain, &muted}) c->run_until(Card::chip_frame(6000));
  EXPECT_TRUE(std::equal(muted.dac.samples.begin() + static_cast<long>(from),
                         muted.dac.samples.end(),
                         plain.dac.samples.begin() + static_cast<long>(from)));
}

}  // namespace
}  // namespace mode13
