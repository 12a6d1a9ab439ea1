// The study view's sound and its window: the sound made again without a channel is the export's
// without it, and turning the mute off plays the show's own samples again, at the same moment; the
// panels show, after a seek, what they show after playing to that frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/live_player.h"
#include "app/show_length.h"
#include "host/common/show_session.h"
#include "host/window/study_sound.h"
#include "program_run.h"
#include "x_server.h"

namespace mode13 {
namespace {

using namespace mode13::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct StudyView : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-study-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override { fs::remove_all(dir); }
};

std::vector<std::int16_t> wav_samples(const fs::path& wav) {
  const std::string bytes = contents_of(wav);
  std::vector<std::int16_t> out;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                            static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  return out;
}

TEST_F(StudyView, AMutedChannelsSoundIsTheExportsWithoutItAndUnmutingBringsTheShowsBack) {
  ShowRecording recording(ShowFrames, 48000, true);
  StopRequest stop;
  {
    ShowSession session(session_config_from_process("", 48000), stop);
    session.record(recording);
    session.run();
  }
  ChannelSoundMaker maker;
  maker.start(session_config_from_process("", 48000), 1u << 1, recording.sound_length());
  std::optional<std::pair<ChannelSoundMaker::Sound, std::uint32_t>> made;
  for (int i = 0; i < 3000 && !made; ++i) {
    made = maker.take();
    if (!made) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(made && made->first) << "the sound was not made";
  EXPECT_EQ(made->second, 1u << 1);
  const fs::path wav = dir / "muted.wav";
  ASSERT_EQ(run_program({"--export", wav.string(), "--mute-channels", "2"}, tmpdir).status, 0);
  EXPECT_EQ(*made->first, wav_samples(wav));

  // Playing from frame 1500 with the channel muted, then the mute off: the sound goes on at the
  // same moment, the muted sound's samples and then the recording's own.
  LivePlayer player(recording, 1500, false);
  player.use_sound(made->first);
  std::vector<std::int16_t> got(2 * 4800), show(2 * 4800);
  player.fill_sound(got.data(), 4800);
  const auto from = static_cast<std::size_t>(2 * recording.first_sound_of(1500));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), made->first->begin() + static_cast<long>(from)));
  player.use_sound(nullptr);
  player.fill_sound(got.data(), 4800);
  ASSERT_EQ(recording.copy_sound(recording.first_sound_of(1500) + 4800, show.data(), 4800), 4800u);
  EXPECT_EQ(got, show);
  EXPECT_NE(std::vector<std::int16_t>(made->first->begin() + static_cast<long>(from) + 9600,
                                      made->first->begin() + static_cast<long>(from) + 19200),
            show);
}

bool on_path(const std::string& name) {
  return run_program({"-c", "command -v " + name}, fs::temp_directory_path(),
                     {{}, {}, false, {}, "sh"})
             .status == 0;
}

TEST_F(StudyView, OpensBesideThePictureAndShowsAfterASeekWhatPlayingThereShows) {
  for (const char* tool : {"xdotool", "import", "compare"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
  XServer x;
  if (x.display.empty()) GTEST_SKIP() << "Xvfb is not there to give the window a display";
  const RunSettings xdo{{"DISPLAY=" + x.display}, {}, false, {}, "xdotool"};
  const RunSettings sh{{"DISPLAY=" + x.display}, {}, false, {}, "sh"};
  const auto xdotool = [&](const std::vector<std::string>& args) {
    return run_program(args, tmpdir, xdo);
  };
  RunSettings s{
      {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"}, {"SDL_VIDEODRIVER"}, false, {}, "sh"};
  // Under AddressSanitizer: the X and D-Bus client libraries keep a few allocations for the
  // process's life (some in libraries already unloaded at exit, which no suppression can name).
  const char* asan = std::getenv("ASAN_OPTIONS");
  s.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
  Program p({"-c", "cd '" + dir.string() + "' && exec '" MODE13_EXE "' --from 2000 --scale 1"},
            tmpdir, s);
  const Outcome found = xdotool({"search", "--sync", "--name", "^mode13"});
  ASSERT_EQ(found.status, 0) << p.err_so_far();
  const std::string id = found.out.substr(0, found.out.find('\n'));
  ASSERT_EQ(xdotool({"windowfocus", "--sync", id}).status, 0);
  // The window's width, as the window manager's view of it has it.
  const auto width = [&] {
    const Outcome g = xdotool({"getwindowgeometry", id});
    std::smatch m;
    const std::regex size("Geometry: ([0-9]+)x([0-9]+)");
    return std::regex_search(g.out, m, size) ? std::stoi(m[1]) : 0;
  };
  const int before = width();
  // Paused, and the frame on screen drawn: a screenshot says which it is.
  xdotool({"key", "space"});
  xdotool({"key", "s"});
  ASSERT_TRUE(p.wait_while_running_until(
      [&] { return p.err_so_far().find("screenshot of frame") != std::string::npos; }, 60s))
      << p.err_so_far();
  xdotool({"key", "Tab"});
  ASSERT_TRUE(p.wait_while_running_until([&] { return width() > before; }, 30s))
      << "the window did not widen for the study view";
  const int beside = width();
  // The pointer onto the picture's corner: over the panels it would hover a row and bring up its
  // tooltip, at a moment that depends on how busy the machine is.
  xdotool({"mousemove", "--window", id, "5", "5"});
  // The panels' part of the window (its right half, the picture taking the left): what playing to
  // this frame shows there...
  const auto crop = [&](const fs::path& png) {
    const Outcome shot = run_program(
        {"-c", "import -window " + id + " -crop " + std::to_string(beside / 2 - 10) + "x400+" +
                   std::to_string(beside / 2 + 5) + "+0 +repage '" + png.string() + "'"},
        tmpdir, sh);
    EXPECT_EQ(shot.status, 0) << shot.err;
  };
  const auto brightness = [&](const fs::path& png) {
    const Outcome mean = run_program(
        {"-c", "convert '" + png.string() + "' -colorspace Gray -format '%[fx:mean]' info:"},
        tmpdir, sh);
    return mean.out.empty() ? 0.0 : std::stod(mean.out);
  };
  const auto panels = [&](const std::string& name) {
    std::this_thread::sleep_for(2500ms);  // the step's and seek's messages have gone
    const fs::path png = dir / name;
    crop(png);
    return png;
  };
  // The panels are drawn there: far from the black of an empty window.
  ASSERT_TRUE(p.wait_while_running_until(
      [&] {
        crop(dir / "first.png");
        return brightness(dir / "first.png") > 0.03;
      },
      30s))
      << "no panels beside the picture";
  const fs::path played = panels("played.png");
  // ... and after 5 s on and back, a seek to the very frame.
  xdotool({"key", "Right"});
  std::this_thread::sleep_for(500ms);
  const fs::path elsewhere = panels("elsewhere.png");
  xdotool({"key", "Left"});
  const fs::path sought = panels("sought.png");
  const auto differing = [&](const fs::path& a, const fs::path& b) {
    const Outcome c = run_program(
        {"-c", "compare -metric AE '" + a.string() + "' '" + b.string() + "' null: 2>&1"}, tmpdir,
        sh);
    return c.out.empty() ? -1L : std::stol(c.out);
  };
  EXPECT_EQ(differing(played, sought), 0);
  EXPECT_GT(differing(played, elsewhere), 1000) << "the panels do not follow the frame";
  xdotool({"key", "q"});
  const Outcome end = p.wait(30s);
  EXPECT_TRUE(end.exited && end.status == 0) << end.err;
}

}  // namespace
}  // namespace mode13
