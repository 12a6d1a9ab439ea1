// The export options on the command line: sizes by format, --lossless, --fps, and the help that
// names the exact sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cli/options.h"

namespace mode13 {
namespace {

// Feeds argument lists to the command-line parser inside the test process and checks the
// ParseOutcome it returns. The helper puts the program's name in front, since a command line's
// first entry is not an option; it takes its list by value, so the tables stay unchanged. An
// accepted line must yield options, a refused one an exit code and an error, and help its text in
// the output.
ParseOutcome parse(std::vector<const char*> args) {
  args.insert(args.begin(), "mode13");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(ExportOptions, EachFormatHasItsDefaultSizeAndTakesTheOptionsThatFitIt) {
  const struct {
    std::vector<const char*> args;
    // A row without --fps expects 0 here, not a rate.
    int width, height, fps;
    bool lossless;
  } good[] = {
      {{"--export", "a.mp4"}, 1600, 1200, 0, false},
      {{"--export", "a.gif"}, 320, 240, 0, false},
      {{"--export", "a.APNG"}, 320, 240, 0, false},
      {{"--export", "a.gif", "--size", "640x480", "--fps", "30"}, 640, 480, 30, false},
      {{"--export", "a.mkv", "--lossless", "--size", "320x240"}, 320, 240, 0, true},
      {{"--export", "a.webm", "--fps", "60"}, 1600, 1200, 60, false},
      {{"--export", "a.mp4", "--fps", "50"}, 1600, 1200, 50, false},
  };
  for (const auto& g : good) {
    const ParseOutcome out = parse(g.args);
    // ASSERT, not EXPECT: the checks below dereference the options, which a refused line does not
    // have.
    ASSERT_TRUE(out.options) << g.args[1] << ": " << out.error;
    EXPECT_EQ(out.options->video_width, g.width) << g.args[1];
    EXPECT_EQ(out.options->video_height, g.height) << g.args[1];
    EXPECT_EQ(out.options->fps, g.fps) << g.args[1];
    EXPECT_EQ(out.options->lossless, g.lossless) << g.args[1];
  }
  // Several rows sit just outside an accepted one: 321x240 is one pixel wider than 320x240, and
  // 0x3c is 60 in hexadecimal, a rate accepted above in decimal.
  const struct {
    std::vector<const char*> args;
    const char* says;
  } bad[] = {
      {{"--export", "a.mp4", "--lossless"}, "--lossless is for a video export to Matroska"},
      {{"--export", "a.wav", "--lossless"}, "--lossless is for a video export to Matroska"},
      {{"--lossless"}, "--lossless is for a video export to Matroska"},
      {{"--export", "a.mp4", "--fps", "24"}, "--fps"},
      {{"--export", "a.mp4", "--fps", "0x3c"}, "--fps"},
      {{"--export", "a.gif", "--fps", "60"}, "a GIF takes 50 or 30 frames a second"},
      {{"--export", "a.wav", "--fps", "30"},
       "--fps 30: is for a video export or an animated image"},
      {{"--export", "a.wav", "--size", "320x240"},
       "--size 320x240: is for a video export or an animated image"},
      {{"--export", "a.gif", "--size", "321x240"}, "--size 321x240"},
  };
  for (const auto& b : bad) {
    const ParseOutcome out = parse(b.args);
    // Labelled by the expected text, as the row with --lossless alone has no args[1].
    EXPECT_FALSE(out.options) << b.says;
    EXPECT_EQ(out.exit_code, 2) << b.says;
    EXPECT_NE(out.error.find(b.says), std::string::npos) << out.error;
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(out.error.rfind("mode13: ", 0), 0u) << out.error;
    EXPECT_EQ(out.error.find('\n'), std::string::npos) << out.error;
  }
}

TEST(ExportOptions, HelpNamesTheNewOptionsAndTheExactSizes) {
  const ParseOutcome h = parse({"--help"});
  // The two sizes are one search string, so their order and separator count too.
  for (const char* text :
       {"--from", "--to", "--lossless", "--fps", ".gif", ".apng", "1600x1200, 3200x2400"})
    EXPECT_NE(h.output.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace mode13
