// The program as a user runs it: its command line, its headless outputs and an interrupted live
// run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/options.h"
#include "host/common/png_frame.h"
#include "program_run.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

using namespace mode13::testing;

// Checks the program from two sides: the CommandLine tests call parse_command_line directly, while
// the HostTest ones run the whole program and look at its exit status, its stderr and the files it
// leaves. For the latter, each test gets a fresh folder, with outputs going into dir and the
// program's temporary files into tmpdir, so an empty tmpdir afterwards shows that the run cleaned
// up. Exit status 2 stands for a usage error and 1 for a failure while running.
struct HostTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-host-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override { fs::remove_all(dir); }
  // A directory iterator equals the default-constructed end iterator only when there is no entry
  // to visit. The folder must exist, or the constructor throws.
  bool tmpdir_empty() const { return fs::directory_iterator(tmpdir) == fs::directory_iterator(); }
};

TEST(CommandLine, BadUsageIsOneLineOnStderrAndExitTwo) {
  // 3467 is one past the last frame of the show, 3466, and 0 is one before the first, so these two
  // cases pin both ends of the range --frame accepts.
  const std::vector<std::vector<const char*>> bad = {
      {"mode13", "--bogus"},
      {"mode13", "--frame", "5"},
      {"mode13", "--frame", "0", "--png", "x.png"},
      {"mode13", "--frame", "3467", "--png", "x.png"},
      {"mode13", "--scale", "zero"},
      {"mode13", "--frames", "d", "--scale", "2"},
      // A module is named once, as FILE or with --module, and a name names something.
      {"mode13", "a.mod", "b.mod"},
      {"mode13", "a.mod", "--module", "b.mod"},
      {"mode13", ""},
  };
  for (const auto& args : bad) {
    const ParseOutcome out = parse_command_line(static_cast<int>(args.size()), args.data());
    EXPECT_FALSE(out.options) << args[1];
    EXPECT_EQ(out.exit_code, 2) << args[1];
    EXPECT_EQ(out.error.find('\n'), std::string::npos) << out.error;
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(out.error.rfind("mode13: ", 0), 0u) << out.error;
  }
  const char* help[] = {"mode13", "--help"};
  const ParseOutcome h = parse_command_line(2, help);
  EXPECT_EQ(h.exit_code, 0);
  for (const char* option : {"--fullscreen", "--scale", "--no-sound", "--frames", "--frame",
                             "--png", "--export", "--module", "--version"})
    EXPECT_NE(h.output.find(option), std::string::npos) << option;
  const char* ok[] = {"mode13", "--frame", "1501", "--png", "f.png"};
  const ParseOutcome good = parse_command_line(5, ok);
  ASSERT_TRUE(good.options);
  EXPECT_EQ(good.options->frame, 1501);
  EXPECT_TRUE(good.options->headless());
  // --loop takes no value, so the word after it must be read as the module and not swallowed by
  // the option.
  const char* file[] = {"mode13", "--loop", "song.mod"};
  const ParseOutcome opened = parse_command_line(3, file);
  ASSERT_TRUE(opened.options) << opened.error;
  EXPECT_EQ(opened.options->module_path, "song.mod");
}

TEST(CommandLine, UsageErrorsAreTheProgramsOwnLineAndNameTheOptionMeant) {
  const struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--fulscreen"}, "mode13: unknown option --fulscreen (did you mean --fullscreen?)"},
      {{"-no-sound"}, "mode13: unknown option -no-sound (did you mean --no-sound?)"},
      {{"--full"}, "mode13: unknown option --full (did you mean --fullscreen?)"},
      {{"--loop", "--xyzzy"}, "mode13: unknown option --xyzzy (see mode13 --help)"},
      {{"a.mod", "b.mod"}, "mode13: b.mod: one module a run (see mode13 --help)"},
      {{"a.mod", "--module", "b.mod"},
       "mode13: a module once: FILE or --module FILE (see mode13 --help)"},
      {{"--export", "a.mp4", "b.mod", "c.mod"},
       "mode13: c.mod: one module a run (see mode13 --help)"},
      {{"--export", "a.mp4", "--export", "b.wav"},
       "mode13: --export takes one file a run (a video carries the sound too; run again for "
       "another)"},
      {{"--scale"}, "mode13: --scale needs a value (see mode13 --help)"},
      {{"--scale", "17"}, "mode13: --scale: 17 is not from 1 to 16 (see mode13 --help)"},
      {{"--card-filter", "maybe"},
       "mode13: --card-filter: maybe is not on or off (see mode13 --help)"},
      {{"--frame", "5"}, "mode13: --frame needs --png (see mode13 --help)"},
      {{"--frame", "5", "--png", "frame.jpg"},
       "mode13: --png frame.jpg: a frame is written as PNG: name it FILE.png"},
  };
  // The word after an export's file is the module to play with.
  const char* with_module[] = {"mode13", "--export", "a.mp4", "b.mod"};
  const ParseOutcome both = parse_command_line(4, with_module);
  ASSERT_TRUE(both.options) << both.error;
  EXPECT_EQ(both.options->export_path, "a.mp4");
  EXPECT_EQ(both.options->module_path, "b.mod");
  for (const auto& c : cases) {
    // The cases leave out the program's name, which the parser expects as its first argument, so
    // it is put back here.
    std::vector<const char*> argv{"mode13"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ParseOutcome out = parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_FALSE(out.options) << c.error;
    EXPECT_EQ(out.exit_code, 2) << c.error;
    // The whole text is compared, so rewording a message or its hint in the parser means changing
    // this table too.
    EXPECT_EQ(out.error, c.error);
  }
}

TEST(CommandLine, HelpIsPlainWordsWithoutTheParsersNotes) {
  const char* help[] = {"mode13", "--help"};
  const std::string text = parse_command_line(2, help).output;
  for (const char* note : {"INT", "UINT", "TEXT", "Needs:", ":{", " in [", "FILE ..."})
    EXPECT_EQ(text.find(note), std::string::npos) << note << " in\n" << text;
  EXPECT_NE(text.find("  --scale N "), std::string::npos) << text;
  EXPECT_NE(text.find("  --export FILE "), std::string::npos) << text;
  EXPECT_NE(text.find("one FILE"), std::string::npos) << text;
  std::size_t longest = 0;
  // Measures each line without its newline. A last line with no newline ends at text.size(), and
  // the step to end + 1 then stops the loop. For "ab\nabcd" it measures 2, moves to 4 from offset
  // 3, and stops at 8.
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    longest = std::max(longest, end - at);
  }
  EXPECT_LE(longest, 79u) << "lines wider than a terminal";
}

TEST(FramePng, IndicesAndPaletteComeBackExactly) {
  FrameImage f;
  // The cast keeps the low 8 bits, so pixel 37 (259) becomes 3. As 7 is odd, any 256 pixels in a
  // row take every index once, and a lost or altered bit shows up.
  for (int i = 0; i < FrameBytes; ++i) f.pixels[i] = static_cast<std::uint8_t>(i * 7);
  // Palette components stay within 0 to 63, the range that palette_component_to_8bit widens to 0
  // to 255.
  for (int i = 0; i < 768; ++i) f.palette[i] = static_cast<std::uint8_t>(i % 64);
  const fs::path p =
      fs::temp_directory_path() / ("mode13-png-" + std::to_string(::getpid()) + ".png");
  ASSERT_EQ(write_frame_png(p.string(), f), "");
  FrameImage back;
  ASSERT_TRUE(read_frame_png(p.string(), back));
  fs::remove(p);
  EXPECT_EQ(back.pixels, f.pixels);
  EXPECT_EQ(back.palette, f.palette);
  // A plain shift left by two would give 252 and 128 here; full brightness has to reach 255.
  EXPECT_EQ(palette_component_to_8bit(63), 255);
  EXPECT_EQ(palette_component_to_8bit(32), 130);
}

// A file that cannot be opened gives an empty vector, not an error, so a caller that indexes the
// result has to check its size first.
std::vector<char> bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(HostTest, FramesWritesEveryFrameOnceAndIdenticallyFromRunToRun) {
  const fs::path a = dir / "a", b = dir / "b";
  ASSERT_EQ(run_program({"--frames", a.string()}, tmpdir).status, 0);
  ASSERT_EQ(run_program({"--frames", b.string()}, tmpdir).status, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(a)) names.push_back(e.path().filename().string());
  // Directory iteration has no set order. The numbers are padded with zeros to five digits, so
  // sorting the names as text also sorts the frames by number.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3466u);
  EXPECT_EQ(names.front(), "frame-00001.png");
  EXPECT_EQ(names.back(), "frame-03466.png");
  for (const auto& n : names) ASSERT_EQ(bytes_of(a / n), bytes_of(b / n)) << n;
  EXPECT_TRUE(tmpdir_empty());

  // A single frame is the same image as that frame of the whole run.
  const fs::path one = dir / "one.png";
  ASSERT_EQ(run_program({"--frame", "1501", "--png", one.string()}, tmpdir).status, 0);
  EXPECT_EQ(bytes_of(one), bytes_of(a / "frame-01501.png"));
  EXPECT_TRUE(tmpdir_empty());
}

TEST_F(HostTest, AnUnwritableFramesFolderIsOneClearErrorAndExitOne) {
  // The unnamed stream is destroyed at the end of the statement, so the file is closed before the
  // run. A path below a plain file cannot be created whatever the user's permissions.
  std::ofstream(dir / "plainfile") << "x";
  const Outcome r = run_program({"--frames", (dir / "plainfile" / "sub").string()}, tmpdir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("plainfile"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(tmpdir_empty());
}

TEST_F(HostTest, SigintDuringALiveRunShutsDownAndLeavesNoTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM}) {
    Program p({}, tmpdir, {{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, {}, false});
    // Interrupt the live run a moment after it has made its temporary file.
    const bool seen = p.wait_for_show_start(tmpdir);
    // The temporary file only marks the start; the pause lets the signal land while the show is
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.send(sig);
    const Outcome r = p.wait(std::chrono::seconds(60));
    EXPECT_TRUE(seen);
    ASSERT_TRUE(r.exited) << "killed by signal " << r.signal << "\n" << r.err;
    // The shell's convention for a signal, 130 for SIGINT and 143 for SIGTERM, but returned by a
    // normal exit: the assertion before this rules out a process killed outright, which could not
    // have tidied up.
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_TRUE(tmpdir_empty());
  }
}

}  // namespace
}  // namespace mode13

namespace mode13 {
namespace {

// Reads four bytes, lowest first; at + 3 must be inside b. Going through unsigned char matters
// where char is signed, since a byte of 80 would otherwise widen to FFFFFF80 and swamp the higher
// bytes. The bytes 80 BB 00 00 give BB80, which is 48000.
std::uint32_t le32(const std::vector<char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

TEST_F(HostTest, WavExportEndsExactlyWithTheLastFrameAndCombinesWithFrames) {
  struct Case {
    const char* rate;
    std::uint32_t frames;  // ceil(3466 x 359200 / 25175000 x rate): the sound before retrace 3466
  } cases[] = {{"48000", 2373760}, {"44100", 2180892}};
  for (const auto& c : cases) {
    const fs::path wav = dir / (std::string("show-") + c.rate + ".wav");
    const fs::path frames = dir / (std::string("frames-") + c.rate);
    ASSERT_EQ(run_program({"--export", wav.string(), "--frames", frames.string(), "--rate", c.rate},
                          tmpdir)
                  .status,
              0);
    const auto b = bytes_of(wav);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.data(), 4), "RIFF");
    EXPECT_EQ(le32(b, 24), static_cast<std::uint32_t>(std::stoul(c.rate)));
    // Offset 40 holds the byte count of the sound, at 4 bytes a frame (two 16-bit channels):
    // 2373760 frames make 9495040 bytes. The file size checked next allows for the 44-byte header
    // and nothing after the samples.
    EXPECT_EQ(le32(b, 40), c.frames * 4);
    EXPECT_EQ(b.size(), 44u + c.frames * 4);
    EXPECT_TRUE(fs::exists(frames / "frame-03466.png"));
  }
  EXPECT_TRUE(tmpdir_empty());
}

TEST_F(HostTest, AFailedExportLeavesNoFileBehind) {
  const Outcome missing =
      run_program({"--export", (dir / "no" / "such" / "show.wav").string()}, tmpdir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("show.wav"), std::string::npos) << missing.err;
  const Outcome unknown = run_program({"--export", (dir / "show.ogg").string()}, tmpdir);
  EXPECT_EQ(unknown.status, 2);  // a usage error
  EXPECT_NE(unknown.err.find("show.ogg"), std::string::npos);
  // Looks only at the direct contents of dir, where a stray .wav from either run would show.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().extension(), ".wav") << e.path();
}

}  // namespace
}  // namespace mode13
