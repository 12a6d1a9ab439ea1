// Moments of the show on the command line (--from, --to) and the part they mark.
#include "host/cli/moment.h"

#include <gtest/gtest.h>

#include "app/show_length.h"
#include "host/cli/options.h"

namespace mode13 {
namespace {

TEST(Moment, FrameNumbersAndSecondsNameFrames) {
  // One frame lasts 359200 / 25175000 s (14.268 ms); frame n's sound starts at (n - 1) of them.
  const struct {
    const char* text;
    // The last row lies just past frame 2's start (0.01426812314 s) yet expects frame 1, so digits
    // that far down must not count.
    int frame;
  } good[] = {
      {"1", 1},         {"3466", 3466},   {"0042", 42},       {"0s", 1},
      {"0.0142s", 1},   {"0.01427s", 2},  {"12.5s", 877},     {"12s", 842},
      {"49.45s", 3466}, {"27.13s", 1902}, {"000012.5s", 877}, {"0.014268123456789s", 1},
  };
  for (const auto& c : good) {
    const Moment m = parse_moment(c.text);
    // Stops here when there is no frame, since the next line dereferences it.
    ASSERT_TRUE(m.frame) << c.text << ": " << m.problem;
    EXPECT_EQ(*m.frame, c.frame) << c.text;
  }
  // 3467 and 49.46s (3466.47 lengths, so frame 3467) are one past the last frame; the rest break
  // the form, such as seconds without the s, or are far too large.
  for (const char* bad : {"",      "0",   "3467", "49.46s", "999999999s", "1234567890", "0x10",
                          "-5",    "+5",  "12.5", "1e3s",   "s",          ".5s",        "5.s",
                          "12,5s", " 12", "12 ",  "12.5ms", "inf",        "nan"}) {
    const Moment m = parse_moment(bad);
    EXPECT_FALSE(m.frame) << bad;
    EXPECT_FALSE(m.problem.empty()) << bad;
    EXPECT_EQ(m.problem.find('\n'), std::string::npos) << bad;
  }
}

TEST(Moment, ThePartOfTheCommandLine) {
  const auto parse = [](std::vector<const char*> args) {
    // Parsing takes argc and argv, so the program's name has to fill the first slot.
    args.insert(args.begin(), "mode13");
    return parse_command_line(static_cast<int>(args.size()), args.data());
  };
  const ParseOutcome whole = parse({"--export", "x.wav"});
  ASSERT_TRUE(whole.options);
  EXPECT_EQ(whole.options->from_frame, 1);
  EXPECT_EQ(whole.options->to_frame, ShowFrames);

  const ParseOutcome part = parse({"--export", "x.wav", "--from", "1901", "--to", "31.4s"});
  ASSERT_TRUE(part.options) << part.error;
  EXPECT_EQ(part.options->from_frame, 1901);
  // 31.4 s is 2200.71 frame lengths, giving 2201 as an end here and as a start below.
  EXPECT_EQ(part.options->to_frame, 2201);
  const ParseOutcome window = parse({"--from", "31.4s"});
  ASSERT_TRUE(window.options) << window.error;
  EXPECT_EQ(window.options->from_frame, 2201);
  const ParseOutcome one = parse({"--frames", "d", "--from", "7", "--to", "7"});
  ASSERT_TRUE(one.options) << one.error;
  // Both ends belong to the part, so equal ends mark a single frame and are accepted.
  EXPECT_EQ(one.options->to_frame - one.options->from_frame, 0);

  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--export", "x.wav", "--from", "2200", "--to", "1901"},
           {"--export", "x.wav", "--from", "0x10"},
           {"--export", "x.wav", "--to", "3467"},
           {"--export", "x.wav", "--to", ""},
           {"--frames", "d", "--from", "60s"},
           {"--to", "10"},  // the window plays on to the end
           {"--from", "60s"},
       }) {
    const ParseOutcome out = parse(args);
    EXPECT_FALSE(out.options) << args[args.size() - 1];
    EXPECT_EQ(out.exit_code, 2);
    // rfind from position 0 matches only at the start, so the message must open with an option.
    EXPECT_EQ(out.error.rfind("mode13: --", 0), 0u) << out.error;
    EXPECT_EQ(out.error.find('\n'), std::string::npos) << out.error;
  }
}

}  // namespace
}  // namespace mode13
