// The live window as a user meets it: no display, a scale that does not fit, a start at a moment,
// and screenshots that are the exported frames byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/common/png_frame.h"
#include "host/window/screenshot.h"
#include "program_run.h"

namespace mode13 {
namespace {

using namespace mode13::testing;
namespace fs = std::filesystem;

const RunSettings DummyDrivers{{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, {}, false};

struct LiveWindow : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-live-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(LiveWindow, WithoutADisplayItSaysSoInOneLineAndStartsNothing) {
  // No X or Wayland server and no driver asked for: SDL would fall back to an offscreen one.
  RunSettings s;
  s.environment = {"SDL_AUDIODRIVER=dummy"};
  s.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  const Outcome r = run_program({}, tmpdir, s);
  EXPECT_TRUE(r.exited && r.status == 1) << "status " << r.status << "\n" << r.err;
  EXPECT_EQ(
      r.err,
      "mode13: no display to open a window on (DISPLAY is not set); --export FILE or --frames "
      "DIR render without one\n");
  EXPECT_TRUE(directory_empty(tmpdir)) << "the show was started";
  // A display that is set but does not answer is named. SDL's failed start leaves D-Bus's
  // connection behind, the library's leak, not the program's.
  s.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  s.environment.push_back("DISPLAY=:4711");
  const char* asan = std::getenv("ASAN_OPTIONS");
  s.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
  const Outcome named = run_program({}, tmpdir, s);
  EXPECT_TRUE(named.exited && named.status == 1) << "status " << named.status << "\n" << named.err;
  EXPECT_EQ(lines_of(named.err), 1u) << named.err;
  EXPECT_NE(named.err.find("(cannot open DISPLAY :4711); --export FILE or --frames DIR"),
            std::string::npos)
      << named.err;
  EXPECT_TRUE(directory_empty(tmpdir)) << "the show was started";
}

TEST_F(LiveWindow, NoSoundDeviceIsTheProgramsOneLineWithoutTheSoundLibrarysOwn) {
  // ALSA asked for a card that is not there: its library has eight lines of its own to say so.
  RunSettings s{{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=alsa", "ALSA_CARD=mode13-no-such-card"},
                {},
                false};
  const Outcome r = run_program({"--from", "3440"}, tmpdir, s);
  EXPECT_TRUE(r.exited && r.status == 0) << "status " << r.status << "\n" << r.err;
  if (r.err.empty()) GTEST_SKIP() << "ALSA found a device after all (a sound server behind it)";
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("mode13: no audio device", 0), 0u) << r.err;
}

TEST_F(LiveWindow, AScaleLargerThanTheDisplayNamesTheLargestThatFits) {
  const Outcome r = run_program({"--scale", "16"}, tmpdir, DummyDrivers);
  EXPECT_TRUE(r.exited && r.status == 2) << "status " << r.status << "\n" << r.err;
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
  // SDL's dummy display is 1024 x 768: three times 320 x 240 fits.
  EXPECT_NE(r.err.find("--scale 16"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("3 is the largest that fits"), std::string::npos) << r.err;
  EXPECT_TRUE(directory_empty(tmpdir));
}

TEST_F(LiveWindow, FromAMomentNearTheEndPlaysThereToTheEndAndExitsZero) {
  // The last second: a real-time run with the dummy drivers' clock that ends by itself.
  const Outcome r = run_program({"--from", "48.5s"}, tmpdir, DummyDrivers);
  EXPECT_TRUE(r.exited && r.status == 0) << "status " << r.status << ", signal " << r.signal << "\n"
                                         << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(directory_empty(tmpdir));
}

TEST_F(LiveWindow, AScreenshotIsTheExportedFrameUnderAFreeNameAndReplacesNothing) {
  const fs::path ref = dir / "ref.png";
  const Outcome r = run_program({"--frame", "1501", "--png", ref.string()}, tmpdir);
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  FrameImage frame;
  ASSERT_TRUE(read_frame_png(ref.string(), frame));
  const fs::path shots = dir / "shots";
  fs::create_directories(shots);
  // The name is taken by a link to a file of someone else's: neither is touched.
  std::ofstream(dir / "theirs") << "keep";
  fs::create_symlink(dir / "theirs", shots / "mode13-frame-01501.png");
  const Screenshot a = save_screenshot(shots.string(), 1501, frame);
  const Screenshot b = save_screenshot(shots.string(), 1501, frame);
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(fs::path(a.path).filename(), "mode13-frame-01501-2.png");
  EXPECT_EQ(fs::path(b.path).filename(), "mode13-frame-01501-3.png");
  EXPECT_EQ(contents_of(a.path), contents_of(ref));
  EXPECT_EQ(contents_of(b.path), contents_of(ref));
  EXPECT_EQ(contents_of(dir / "theirs"), "keep");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(shots)) files += !e.is_symlink();
  EXPECT_EQ(files, 2u) << "a temporary file was left";
  // A folder that cannot take it: one reason, nothing written.
  const Screenshot c = save_screenshot((dir / "missing").string(), 7, frame);
  EXPECT_TRUE(c.path.empty());
  EXPECT_NE(c.error.find("mode13-frame-00007.png"), std::string::npos) << c.error;
}

}  // namespace
}  // namespace mode13
