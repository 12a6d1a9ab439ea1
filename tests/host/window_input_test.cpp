// The live window driven as a person drives it, on an X server of the test's own with xdotool:
// keys, a click and a drag on the seek bar, the wheel; every seek lands exactly where it should,
// and a screenshot taken while the overlay shows is the exported frame alone. Then the window is
// destroyed from outside: the show stops in order, exit 1, no temporary file left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "host/window/overlay.h"
#include "host/window/seek_bar.h"
#include "program_run.h"
#include "x_server.h"

namespace mode13 {
namespace {

using namespace mode13::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct WindowInput : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-input-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  fs::path shots = dir / "shots";
  void SetUp() override {
    fs::create_directories(tmpdir);
    fs::create_directories(shots);
  }
  void TearDown() override { fs::remove_all(dir); }
};

bool on_path(const std::string& name) {
  return run_program({"-c", "command -v " + name}, fs::temp_directory_path(),
                     {{}, {}, false, {}, "sh"})
             .status == 0;
}

TEST_F(WindowInput, KeysClicksDragsAndTheWheelSeekExactlyAndScreenshotsHoldNoOverlay) {
  if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  XServer x;
  if (x.display.empty()) GTEST_SKIP() << "Xvfb is not there to give the window a display";
  const RunSettings xdo{{"DISPLAY=" + x.display}, {}, false, {}, "xdotool"};
  const auto xdotool = [&](const std::vector<std::string>& args) {
    return run_program(args, tmpdir, xdo);
  };
  // In a folder of its own, where its screenshots go.
  RunSettings s{
      {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"}, {"SDL_VIDEODRIVER"}, false, {}, "sh"};
  Program p({"-c", "cd '" + shots.string() + "' && exec '" MODE13_EXE "' --from 2000 --scale 2"},
            tmpdir, s);
  // The title tells the time once the window plays: its keys are read from then on.
  const Outcome found = xdotool({"search", "--sync", "--name", "^mode13 - "});
  ASSERT_EQ(found.status, 0) << p.err_so_far();
  const std::string id = found.out.substr(0, found.out.find('\n'));
  // Keys typed as a person types them (XTEST), into the window with the focus.
  ASSERT_EQ(xdotool({"windowfocus", "--sync", id}).status, 0);
  // The frame on screen, as a screenshot names it: each `s` adds one line to stderr.
  std::size_t shots_taken = 0;
  const auto screenshot = [&]() -> std::uint64_t {
    xdotool({"key", "s"});
    ++shots_taken;
    std::uint64_t frame = 0;
    const std::regex line("screenshot of frame ([0-9]+): ");
    p.wait_while_running_until(
        [&] {
          const std::string err = p.err_so_far();
          std::size_t n = 0;
          for (auto it = std::sregex_iterator(err.begin(), err.end(), line);
               it != std::sregex_iterator(); ++it, ++n)
            frame = std::stoull((*it)[1]);
          return n == shots_taken;
        },
        30s);
    return frame;
  };
  xdotool({"key", "space"});
  const std::uint64_t paused_at = screenshot();
  ASSERT_GE(paused_at, 2000u);
  // Keys: 5 s on and back is the very frame; a step is one frame.
  xdotool({"key", "Right"});
  EXPECT_EQ(screenshot(), paused_at + 350);
  xdotool({"key", "Left"});
  EXPECT_EQ(screenshot(), paused_at);
  xdotool({"key", "period"});
  EXPECT_EQ(screenshot(), paused_at + 1);
  // The seek bar of a 640 x 480 window: a click goes to the frame under the pointer.
  const SDL_Rect picture{0, 0, 640, 480};
  const SDL_Rect track = SeekBar::track(picture, Overlay::text_height_for(480));
  SeekBar bar;
  bar.set_length(3466);
  const int y = track.y + track.h / 2;
  const std::string ys = std::to_string(y);
  xdotool({"mousemove", "--window", id, "100", ys});
  xdotool({"click", "1"});
  const std::uint64_t clicked = screenshot();
  EXPECT_EQ(clicked, bar.frame_at(100, track));
  // A drag ends on the frame under the pointer.
  xdotool({"mousedown", "1"});
  xdotool({"mousemove", "--window", id, "300", ys});
  xdotool({"mousemove", "--window", id, "451", ys});
  xdotool({"mouseup", "1"});
  const std::uint64_t dragged = screenshot();
  EXPECT_EQ(dragged, bar.frame_at(451, track));
  // The wheel: 5 s on, 5 s back.
  xdotool({"mousemove", "--window", id, "320", "200"});
  xdotool({"click", "4"});
  EXPECT_EQ(screenshot(), dragged + 350);
  xdotool({"click", "5"});
  const std::uint64_t wheeled = screenshot();
  EXPECT_EQ(wheeled, dragged);
  // Each screenshot was taken with the seek bar and a message over the picture: it holds the
  // frame alone, as --frame N --png writes it.
  const fs::path ref = dir / "ref.png";
  const Outcome r =
      run_program({"--frame", std::to_string(wheeled), "--png", ref.string()}, tmpdir);
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  char name[32];
  std::snprintf(name, sizeof name, "mode13-frame-%05llu", static_cast<unsigned long long>(wheeled));
  fs::path shot;
  for (const auto& e : fs::directory_iterator(shots))
    if (e.path().filename().string().rfind(name, 0) == 0) shot = e.path();
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(contents_of(shot), contents_of(ref));
  // Destroyed from outside (not closed through the window manager): the show stops in order.
  xdotool({"windowclose", id});
  const Outcome end = p.wait(30s);
  EXPECT_FALSE(end.hung);
  EXPECT_TRUE(end.exited && end.status == 1) << "status " << end.status << "\n" << end.err;
  EXPECT_NE(end.err.find("the window was destroyed from outside"), std::string::npos) << end.err;
  EXPECT_EQ(end.err.find("X Error"), std::string::npos) << end.err;
  EXPECT_TRUE(directory_empty(tmpdir)) << "the temporary module file was left";
}

}  // namespace
}  // namespace mode13
