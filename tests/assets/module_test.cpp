// The embedded module: its layout as the loader reads it, and the score that makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/assets.h"

namespace fs = std::filesystem;

namespace {

// Three rows of twelve periods, falling as the pitch rises; a step of twelve entries halves the
// period, as in 856, 428, 214. Cells are compared for an exact match, so a period that is off by
// one fails.
constexpr std::array<std::uint16_t, 36> RowZeroPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Lengths and loop positions count 16-bit words, so a sample takes 2 * words bytes in the module.
struct Header {
  std::uint16_t words, loop_start, loop_words;
  std::uint8_t finetune, volume;
};

// The module stores its words high byte first: bytes 0x01, 0x90 give 0x0190 = 400. It reads at and
// at + 1 with no check, so both must lie inside m.
std::uint16_t be16(mode13::ConstBytes m, std::size_t at) {
  return static_cast<std::uint16_t>(m[at] << 8 | m[at + 1]);
}

Header sample_header(mode13::ConstBytes m, int k) {  // k = 0..30
  // A 20-byte title comes first, then 31 headers of 30 bytes. The last one, k = 30, starts at 920
  // and ends at 950, where the song length stands. Within a header the first 22 bytes are the
  // name; the numbers follow it.
  const std::size_t h = 20 + 30 * static_cast<std::size_t>(k);
  return {be16(m, h + 22), be16(m, h + 26), be16(m, h + 28), m[h + 24], m[h + 25]};
}

struct Cell {
  int sample, period, effect, param;
};

// Nothing is checked against the size of m here. The tests first assert the exact module size and
// then stay within 11 patterns, 64 rows and 4 channels.
Cell cell_at(mode13::ConstBytes m, std::size_t pattern, std::size_t row, std::size_t channel) {
  // Patterns start at 1084, after the headers, two song bytes, 128 order entries and the four-byte
  // tag. A row is 4 cells of 4 bytes, a pattern 64 rows. Pattern 1, row 2, channel 3 is at 1084 +
  // 1024 + 32 + 12 = 2152.
  const std::size_t at = 1084 + pattern * 1024 + row * 16 + channel * 4;
  // The sample number is split over the high nibbles of bytes 0 and 2, the period over the low
  // nibble of byte 0 and all of byte 1. Bytes 13 58 2C 40 (hex) give sample 0x12 = 18, period
  // 0x358 = 856, effect 0xC and parameter 64.
  return {(m[at] & 0xF0) | (m[at + 2] >> 4), (m[at] & 0x0F) << 8 | m[at + 1], m[at + 2] & 0x0F,
          m[at + 3]};
}

TEST(EmbeddedModule, HasTheLayoutOfTheImagePlan) {
  const auto m = mode13::embedded_assets().embedded_module;
  // An ASSERT, because the fixed offsets below would read outside a shorter block.
  ASSERT_EQ(m.size(), 15070u);
  EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");

  const int song_length = m[950], restart = m[951];
  EXPECT_GE(song_length, 1);
  EXPECT_LT(restart, song_length) << "the restart must name an entry of the song";
  // The loader reads 1 + the highest of all 128 entries, those past the song length too.
  const auto orders = m.subspan(952, 128);
  EXPECT_EQ(*std::max_element(orders.begin(), orders.end()), 10) << "11 patterns";
  // Only the first song_length entries are played. With the highest entry at 10, eleven distinct
  // values here can only be 0 to 10, so no pattern is stored without being heard.
  std::set<int> played(orders.begin(), orders.begin() + song_length);
  EXPECT_EQ(played.size(), 11u) << "every pattern is part of the song";

  int sample_words = 0;
  for (int k = 0; k < 31; ++k) {
    SCOPED_TRACE("sample " + std::to_string(k + 1));
    const Header h = sample_header(m, k);
    if (h.words == 0) {  // an unused slot is all zero, name included
      const auto raw = m.subspan(20 + 30 * static_cast<std::size_t>(k), 30);
      EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0; }));
      // The volume, loop and length rules below hold for used slots only; an empty one has no loop
      // of at least one word.
      continue;
    }
    EXPECT_GT(h.words, 2) << "a sample of 2 words or less is not uploaded";
    EXPECT_LE(h.volume, 64);
    EXPECT_LE(h.finetune, 15);
    EXPECT_GE(h.loop_words, 1);
    // The two 16-bit values are added as int, so a large loop start cannot wrap round and pass.
    EXPECT_LE(h.loop_start + h.loop_words, h.words) << "the loop lies inside the sample";
    sample_words += h.words;
  }
  EXPECT_EQ(2 * sample_words, 2722);
  // Header part, patterns and samples must account for the whole block: 1084 + 11264 + 2722 =
  // 15070, with no gap or tail.
  EXPECT_EQ(1084 + 11 * 1024 + 2 * sample_words, static_cast<int>(m.size()));
}

TEST(EmbeddedModule, CellsHoldTablePeriodsAndUploadedSamples) {
  const auto m = mode13::embedded_assets().embedded_module;
  ASSERT_EQ(m.size(), 15070u);
  for (std::size_t p = 0; p < 11; ++p)
    for (std::size_t r = 0; r < 64; ++r)
      for (std::size_t c = 0; c < 4; ++c) {
        const Cell cell = cell_at(m, p, r, c);
        SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r) + " channel " +
                     std::to_string(c));
        // Period 0 marks a cell without a note, which is allowed; any other value must be in the
        // table.
        EXPECT_TRUE(cell.period == 0 || std::find(RowZeroPeriods.begin(), RowZeroPeriods.end(),
                                                  cell.period) != RowZeroPeriods.end())
            << cell.period;
        if (cell.sample != 0) {
          // The eight-bit sample field can hold up to 255, but there are 31 headers. The ASSERT
          // stops before a higher number makes sample_header read song data as a header.
          ASSERT_LE(cell.sample, 31);
          // Cells number samples from 1 and sample_header from 0, hence the - 1. Sample 0 means
          // that the cell names none, so it is skipped above.
          EXPECT_GT(sample_header(m, cell.sample - 1).words, 2) << "names an empty slot";
        }
      }
}

// The song is written for this player's effects; each of these must actually be heard.
TEST(EmbeddedModule, UsesTheEffectsTheSongIsWrittenFor) {
  const auto m = mode13::embedded_assets().embedded_module;
  ASSERT_EQ(m.size(), 15070u);
  std::set<int> used;  // effect numbers; 0xE0 + x for sub-command x of effect E
  for (std::size_t p = 0; p < 11; ++p)
    for (std::size_t r = 0; r < 64; ++r)
      for (std::size_t c = 0; c < 4; ++c) {
        const Cell cell = cell_at(m, p, r, c);
        // The high nibble of an E parameter selects the sub-command: E93 gives 0xE0 + 9 = 0xE9.
        // For the others a zero parameter is not counted, except for B and D; otherwise every
        // empty cell, effect 0 with parameter 0, would pass for an arpeggio.
        if (cell.effect == 0xE) used.insert(0xE0 + (cell.param >> 4));
        else if (cell.param != 0 || cell.effect == 0xB ||
                 cell.effect == 0xD)  // B00 and D00 act too
          used.insert(cell.effect);
      }
  // arpeggio, slides, tone portamento, vibrato, volume slide, jump, set volume, break, speed,
  // retrigger, note delay
  for (int e : {0x0, 0x1, 0x2, 0x3, 0x4, 0xA, 0xB, 0xC, 0xD, 0xF, 0xE9, 0xED})
    EXPECT_EQ(used.count(e), 1u) << "effect " << std::hex << e << " is never used";
}

// The last pattern jumps back to the restart entry, so every player loops the same way.
TEST(EmbeddedModule, LoopsBackToTheRestartEntry) {
  const auto m = mode13::embedded_assets().embedded_module;
  ASSERT_EQ(m.size(), 15070u);
  // Byte 950 is the song length, so this is the order entry played last. It holds a pattern
  // number, which need not be the highest one.
  const std::size_t last = m[952 + m[950] - 1];
  int jumps = 0;
  for (std::size_t r = 0; r < 64; ++r)
    for (std::size_t c = 0; c < 4; ++c) {
      const Cell cell = cell_at(m, last, r, c);
      if (cell.effect == 0xB) {
        // The parameter of effect B is an index into the order table, not a pattern number, so it
        // is compared with the restart byte directly.
        EXPECT_EQ(cell.param, m[951]);
        ++jumps;
      }
    }
  EXPECT_EQ(jumps, 1);
}

// --- The score compiler, run through the generator on edited copies of the score ---------

std::vector<std::string> score_lines() {
  // A file that cannot be opened gives an empty list; the line-number test asserts against that
  // before it indexes the lines.
  std::ifstream in(fs::path(MODE13_SOURCE_DIR) / "tools/assetgen/data/score.txt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& prefix) {
  // rfind with position 0 looks at the start of the line only, so the prefix is not found further
  // along.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  ADD_FAILURE() << "no line starts with " << prefix;
  return 0;
}

// Runs the generator on the lines; returns its error output, "" when it succeeded.
std::string compile(const std::vector<std::string>& lines, const std::string& name) {
  const fs::path dir = fs::path(MODE13_BINARY_DIR) / "module-score-check" / name;
  // Output left by an earlier run would otherwise be taken for the result of this one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    // The inner block closes the stream, so the whole score is on disk before the generator
    // starts.
    std::ofstream out(dir / "score.txt");
    for (const auto& l : lines) out << l << "\n";
  }
  const fs::path err = dir / "stderr.txt";
  const std::string cmd = std::string(ASSETGEN_EXE) + " --only module --data " + dir.string() +
                          " --out " + (dir / "out").string() + " 2> " + err.string();
  const int status = std::system(cmd.c_str());
  std::ifstream in(err);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An empty string must mean success and nothing else, so a failure that printed nothing gets a
  // text of its own.
  return status == 0 ? std::string() : (text.empty() ? "failed without a message" : text);
}

TEST(ModuleScore, TheCommittedScoreCompiles) {
  EXPECT_EQ(compile(score_lines(), "as-committed"), "");
  // This is the file the compile call above has just written; its name argument picks the
  // directory.
  const fs::path out =
      fs::path(MODE13_BINARY_DIR) / "module-score-check/as-committed/out/module.mod";
  EXPECT_EQ(fs::file_size(out), 15070u);
}

std::string with_bytes(const std::string& line, const std::string& from, const std::string& to) {
  const auto at = line.find(from);
  // A missing text fails the test instead of quietly handing back an unedited line that would
  // compile.
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << from << " in " << line;
    return line;
  }
  return line.substr(0, at) + to + line.substr(at + from.size());
}

TEST(ModuleScore, ABadLineIsReportedWithItsLineNumber) {
  const auto original = score_lines();
  ASSERT_FALSE(original.empty());
  const std::size_t pattern2 = index_of(original, "pattern 2");
  const std::size_t row5 = pattern2 + 6;  // the header, then rows 00..04
  const std::size_t kick = index_of(original, "sample 01");
  // Each case changes one line of a fresh copy of the score. An empty replacement deletes the
  // line, and reported = 0 means that no line number is looked for. The name also serves as the
  // case's working directory.
  struct Case {
    const char* name;
    std::size_t line;  // index into the lines
    std::string replacement;
    std::size_t reported;  // the index whose line number the message names
    const char* says;
  };
  // The reported line is not always the edited one: deleting pattern2 + 64, which is row 63,
  // leaves 63 rows, and the error points at the pattern's header. The budget case breaks a total
  // over all samples, so it names no line.
  const Case cases[] = {
      {"note", row5, "05 | H-2 01 ... | --- .. ... | --- .. ... | --- .. ...", row5,
       "unknown note 'H-2'"},
      {"octave", row5, "05 | C-4 01 ... | --- .. ... | --- .. ... | --- .. ...", row5,
       "unknown note 'C-4'"},
      {"sample", row5, "05 | C-2 19 ... | --- .. ... | --- .. ... | --- .. ...", row5,
       "sample 19 is not defined"},
      {"sample-range", row5, "05 | C-2 32 ... | --- .. ... | --- .. ... | --- .. ...", row5,
       "bad sample number '32'"},
      {"sample-swap", pattern2 + 1, "00 | --- 02 ... | --- .. ... | --- .. ... | --- .. ...",
       pattern2 + 1, "sample 2 without a note that starts it"},
      {"effect", row5, "05 | C-2 01 G01 | --- .. ... | --- .. ... | --- .. ...", row5,
       "unknown effect 'G01'"},
      {"cells", row5, "05 | C-2 01 ... | --- .. ... | --- .. ...", row5, "a row has 4 cells"},
      {"row-order", row5, "06 | C-2 01 ... | --- .. ... | --- .. ... | --- .. ...", row5,
       "expected row 5, found '06'"},
      {"too-few-rows", pattern2 + 64, "", pattern2, "pattern 2 has 63 rows"},
      {"recipe", kick, original[kick] + " sparkle=3", kick, "sample 1 has no parameter 'sparkle'"},
      {"budget", kick, with_bytes(original[kick], "bytes=800", "bytes=804"), 0,
       "2722 sample bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = original;
    if (c.replacement.empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(c.line));
    else lines[c.line] = c.replacement;
    const std::string message = compile(lines, c.name);
    ASSERT_NE(message, "") << "the bad score was accepted";
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    if (c.reported != 0) {
      EXPECT_NE(message.find("score.txt:" + std::to_string(c.reported + 1) + ":"),
                std::string::npos)
          << message;
    }
  }
}

}  // namespace
