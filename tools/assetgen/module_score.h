#pragma once
// The show's music as the generator sees it: a score compiled from data/score.txt (tracker
// notation), the sample recipes it names, and the module file made from both.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assetgen.h"

namespace assetgen {

// Amiga periods of the 36 notes C-1..B-3 at finetune 0; the only periods a cell may hold.
inline constexpr std::array<std::uint16_t, 36> NotePeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// The player turns period p into 3579364 / p sample bytes per second.
inline constexpr double PlayerClock = 3579364.0;

inline constexpr int RowsPerPattern = 64;
inline constexpr int Channels = 4;
inline constexpr int SampleSlots = 31;

struct ScoreCell {
  std::uint16_t period = 0;  // 0: no note
  std::uint8_t sample = 0;   // 0: no sample number
  std::uint8_t effect = 0;   // 0..15
  std::uint8_t param = 0;
};

using ScorePattern =
    std::array<ScoreCell, RowsPerPattern * Channels>;  // row-major, channel 0 first

// One synthesised sample: its kind ("kick", "snare", "hat", "wave") and named parameters.
struct SampleRecipe {
  int number = 0;  // 1..31
  std::string name;
  std::string kind;
  std::map<std::string, double> params;  // note-valued parameters are stored as their period
  int line = 0;
};

struct Score {
  std::string title;
  int restart = 0;
  std::vector<std::uint8_t> orders;
  std::vector<SampleRecipe> samples;   // in number order
  std::vector<ScorePattern> patterns;  // pattern p at index p
};

// Synthesised sample bytes (8-bit signed as stored) and loop in bytes; loop_length 0 = one-shot.
struct SampleData {
  std::vector<std::int8_t> bytes;
  std::uint32_t loop_start = 0;
  std::uint32_t loop_length = 0;
  std::uint8_t volume = 64;
  std::uint8_t finetune = 0;
};

// Parses and checks a score; a bad one throws SourceError naming file and line.
Score parse_score(const std::string& text, const std::string& file);

// Builds the bytes of one sample from its recipe; bad parameters throw SourceError.
SampleData synthesise_sample(const SampleRecipe& recipe, const std::string& file);

// A PNG of every sample's waveform, one strip each, the looped part tinted.
void write_sample_preview(const std::filesystem::path& path,
                          const std::vector<SampleData>& samples);

// The module file: 31-sample "M.K." layout, patterns, then the sample data.
Bytes build_module(const Score& score, const std::vector<SampleData>& samples);

}  // namespace assetgen
