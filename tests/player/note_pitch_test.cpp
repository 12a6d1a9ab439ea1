// Whole modules played on the card's stand-in, measured in the host's samples: a note sounds at the
// pitch its FrequencyControl value stands for (v x 30.3 bytes a second), and a note always plays
// its own sample's loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "player/player.h"

namespace mode13 {
namespace {

constexpr std::uint32_t HostRate = 48000;

struct Sample {
  std::vector<std::int8_t> bytes;  // looped whole
  std::uint8_t finetune = 0;
};

struct Cell {
  int row, sample, period, effect = 0, param = 0;
};

// A four-channel module of one pattern: every sample looped from its start to its end at full
// volume, and the cells given on channel 0.
std::vector<std::uint8_t> make_module(const std::vector<Sample>& samples,
                                      const std::vector<Cell>& cells) {
  std::vector<std::uint8_t> m(1084, 0);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    std::uint8_t* h = m.data() + 20 + 30 * k;
    const auto words = static_cast<std::uint16_t>(samples[k].bytes.size() / 2);
    h[22] = h[28] = static_cast<std::uint8_t>(words >> 8);
    h[23] = h[29] = static_cast<std::uint8_t>(words);
    h[24] = samples[k].finetune;
    h[25] = 64;
  }
  m[950] = 1;    // song length
  m[951] = 127;  // restart: back to the first entry
  std::copy_n("M.K.", 4, m.begin() + 1080);
  std::vector<std::uint8_t> pattern(1024, 0);
  for (const Cell& c : cells) {
    std::uint8_t* at = pattern.data() + 16 * c.row;
    at[0] = static_cast<std::uint8_t>((c.sample & 0xF0) | (c.period >> 8));
    at[1] = static_cast<std::uint8_t>(c.period);
    at[2] = static_cast<std::uint8_t>((c.sample & 0x0F) << 4 | c.effect);
    at[3] = static_cast<std::uint8_t>(c.param);
  }
  m.insert(m.end(), pattern.begin(), pattern.end());
  for (const Sample& s : samples) m.insert(m.end(), s.bytes.begin(), s.bytes.end());
  return m;
}

std::vector<std::int8_t> sine(int length) {
  std::vector<std::int8_t> s(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i)
    s[static_cast<std::size_t>(i)] =
        static_cast<std::int8_t>(std::lround(100 * std::sin(2 * M_PI * i / length)));
  return s;
}

std::vector<std::int8_t> square(int length) {
  std::vector<std::int8_t> s(static_cast<std::size_t>(length), 100);
  for (int i = length / 2; i < length; ++i) s[static_cast<std::size_t>(i)] = -100;
  return s;
}

struct LeftChannel final : SoundOutput {
  std::vector<double> samples;
  void write_frames(const std::int16_t* s, std::size_t frames) override {
    for (std::size_t i = 0; i < frames; ++i) samples.push_back(s[2 * i]);
  }
};

// The module's first `seconds` through the player and the card, as the show plays its own: the
// host's left channel.
std::vector<double> play(const std::vector<std::uint8_t>& module, double seconds) {
  std::string path = (std::filesystem::temp_directory_path() / "mode13-note-pitch-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, module.data(), module.size()), static_cast<ssize_t>(module.size()));
  ::close(fd);
  Machine machine{MachineConfig{}};
  LeftChannel left;
  machine.gus.set_output(&left);
  machine.dos.resize_program_block(0x5800);
  Player player(machine.gus, machine.timer, machine.dos);
  gus_start_up(player);
  set_player_defaults(player.state);
  EXPECT_EQ(load_module(player, path.c_str()), load_result::Loaded);
  std::filesystem::remove(path);
  start_replay(player);
  machine.clock.advance_to({static_cast<std::int64_t>(seconds * 1000), 1000});
  stop_replay(player);
  free_pattern_memory(player);
  return left.samples;
}

// The frequency of a steady tone from `from` seconds on: its upward zero crossings, each placed
// between the two samples around it, fitted by least squares to a line of crossings one period
// apart, so that the chip frames' jitter in where each crossing falls averages out.
double measured_frequency(const std::vector<double>& s, double from) {
  std::vector<double> crossings;
  for (auto i = static_cast<std::size_t>(from * HostRate) + 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      crossings.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    }
  }
  const auto n = static_cast<double>(crossings.size());
  if (n < 100) return 0;
  double mean_k = (n - 1) / 2, mean_t = 0;
  for (const double t : crossings) mean_t += t / n;
  double covariance = 0, variance = 0;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    covariance += (static_cast<double>(k) - mean_k) * (crossings[k] - mean_t);
    variance += (static_cast<double>(k) - mean_k) * (static_cast<double>(k) - mean_k);
  }
  return HostRate / (covariance / variance);
}

double cents(double measured, double expected) { return 1200 * std::log2(measured / expected); }

TEST(NotePitch, ANoteSoundsAtItsFrequencyControlTimes30Point3OverItsLength) {
  struct Case {
    const char* what;
    int period;
    std::uint8_t finetune;
    double frequency_control;  // the pitch table's value for the note
  };
  // The table's lowest note (C-1 at finetune -8) and its highest (B-3 at +7), the lowest and
  // highest at finetune 0 and two in the middle; odd values too, whose lowest bit counts.
  const Case cases[] = {
      {"lowest", 856, 8, 130},   {"C-1", 856, 0, 138}, {"F#1", 762, 0, 155},
      {"A-2", 453, 0, 261},      {"C-2", 428, 0, 276}, {"B-3", 113, 0, 1045},
      {"highest", 113, 7, 1094},
  };
  constexpr int Length = 32;
  for (const Case& c : cases) {
    const auto sound = play(make_module({{sine(Length), c.finetune}}, {{0, 1, c.period}}), 2.1);
    const double expected = c.frequency_control * 30.3 / Length;
    EXPECT_NEAR(cents(measured_frequency(sound, 0.1), expected), 0, 0.05)
        << c.what << ": " << measured_frequency(sound, 0.1) << " Hz, " << expected << " expected";
  }
}

TEST(NotePitch, ANoteAfterASampleNamedUnderANoteDelayThatNeverCamePlaysItsOwnLoop) {
  // Sample 1, a 40-byte sine (209 Hz at C-2), plays; then sample 2, a 32-byte square, is named
  // with a note delayed beyond its row (ED with 15 at speed 6), so no note starts; then a note of
  // sample 2 plays the square's loop at 261 Hz, not the sine's.
  const auto module =
      make_module({{sine(40)}, {square(32)}}, {{0, 1, 428}, {1, 2, 428, 0xE, 0xDF}, {2, 2, 428}});
  const auto sound = play(module, 1.3);
  const double square_pitch = 276 * 30.3 / 32;
  EXPECT_NEAR(cents(measured_frequency(sound, 0.3), square_pitch), 0, 0.05)
      << measured_frequency(sound, 0.3) << " Hz";
}

}  // namespace
}  // namespace mode13
