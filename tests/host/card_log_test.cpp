// --card-log: every access to the card's ports, in order, with its virtual time; the sound
// unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using namespace mode13::testing;

// Runs the program with --card-log and checks the log it writes, or the error it reports when the
// log cannot be opened. The fixture names its folder after the process id, so tests in separate
// processes do not share files, and hands the program a tmp subfolder for its temporary files. Log
// text goes from contents_of through lines(), and the first test compares the opening entries word
// for word, then parses the two leading numbers of every entry.
struct CardLogTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-card-log-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override { fs::remove_all(dir); }
};

// Splits at newlines and drops them. A final newline adds no empty entry, so the size is the
// number of lines, which the failure test below uses to demand exactly one line of error.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(CardLogTest, ListsTheStartUpsAccessesInOrderAndLeavesTheSoundAsItIs) {
  const fs::path log = dir / "card.log", logged = dir / "logged.wav", plain = dir / "plain.wav";
  ASSERT_EQ(
      run_program({"--export", logged.string(), "--to", "70", "--card-log", log.string()}, tmpdir)
          .status,
      0);
  ASSERT_EQ(run_program({"--export", plain.string(), "--to", "70"}, tmpdir).status, 0);
  EXPECT_EQ(contents_of(logged), contents_of(plain));

  const std::vector<std::string> got = lines(contents_of(log));
  // Reset, six reads for the delay, run, the delay again, the three controls off, 20 voices.
  std::vector<std::string> expected = {"0 0 out8 RegisterSelect Reset 4C",
                                       "0 0 out8 DataHigh Reset 00"};
  for (int i = 0; i < 6; ++i) expected.push_back("0 0 in8 MixControl - FF");
  expected.insert(expected.end(),
                  {"0 0 out8 RegisterSelect Reset 4C", "0 0 out8 DataHigh Reset 01"});
  for (int i = 0; i < 6; ++i) expected.push_back("0 0 in8 MixControl - FF");
  expected.insert(
      expected.end(),
      {"0 0 out8 RegisterSelect DmaControl 41", "0 0 out8 DataHigh DmaControl 00",
       "0 0 out8 RegisterSelect TimerControl 45", "0 0 out8 DataHigh TimerControl 00",
       "0 0 out8 RegisterSelect SamplingControl 49", "0 0 out8 DataHigh SamplingControl 00",
       "0 0 out8 RegisterSelect ActiveVoices 0E", "0 0 out8 DataHigh ActiveVoices D3",
       "0 0 in8 IrqStatus - 00", "0 0 out8 RegisterSelect DmaControl 41",
       "0 0 in8 DataHigh DmaControl 00"});
  // Asserted rather than expected, because the range built next would run past the end of a
  // shorter log.
  ASSERT_GE(got.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(),
                                     got.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);

  // Then the replay: interrupt numbers and chip frames only go forwards, and the first voice pass
  // comes a few interrupts in, at the chip frame of its instant (31.02 chip frames an interrupt).
  long long interrupt = 0, frame = 0;
  bool replay_seen = false;
  for (const std::string& line : got) {
    long long i = 0, f = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lld %lld", &i, &f), 2) << line;
    EXPECT_GE(i, interrupt) << line;
    EXPECT_GE(f, frame) << line;
    // Only the first entry past interrupt 0 is held to the clock. At i = 3 the formula gives 3 x
    // 620544 / 20 x 1193 / 1193182, about 93.07, so frame 93 or 94 passes. The cast to double
    // comes first, which keeps the divisions from truncating.
    if (i > 0 && !replay_seen) {
      replay_seen = true;
      EXPECT_NEAR(static_cast<double>(f), static_cast<double>(i) * 620544 / 20 * 1193 / 1193182, 1)
          << line;
    }
    interrupt = i;
    frame = f;
  }
  // Without this, a log that never got past interrupt 0 would pass the loop.
  EXPECT_TRUE(replay_seen);
}

TEST_F(CardLogTest, ALogThatCannotBeWrittenIsAFailureThatSaysWhere) {
  const Outcome r = run_program({"--frame", "1", "--png", (dir / "x.png").string(), "--card-log",
                                 (dir / "no" / "such" / "card.log").string()},
                                tmpdir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("card.log"), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}

}  // namespace
}  // namespace mode13
