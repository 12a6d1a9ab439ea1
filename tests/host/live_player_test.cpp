// The live player against the exports: after every seek, step or start at a moment the frame on
// screen is the one --frame N --png writes, and the sound pulled from there is the --export WAV's
// from that frame's first sample on; pause holds both.
#include "app/live_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/show_length.h"
#include "host/common/png_frame.h"
#include "host/common/show_session.h"
#include "program_run.h"

namespace mode13 {
namespace {

using namespace mode13::testing;
namespace fs = std::filesystem;

// FNV-1a over a frame's indices and palette.
std::uint64_t frame_hash(const std::array<std::uint8_t, FrameBytes>& pixels,
                         std::span<const std::uint8_t, 768> palette) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const std::uint8_t b : pixels) h = (h ^ b) * 0x100000001b3u;
  for (const std::uint8_t b : palette) h = (h ^ b) * 0x100000001b3u;
  return h;
}

// One recording of the whole show, as the live window makes it; each frame of a separate headless
// run, as --frame N --png takes it (kept as a hash, the PNG itself is checked against a screenshot
// in live_window_test.cpp); and the --export WAV's samples.
struct Reference {
  fs::path dir = fs::temp_directory_path() / ("mode13-player-" + std::to_string(::getpid()));
  ShowRecording recording{ShowFrames, 48000};
  std::vector<std::uint64_t> headless_frames = std::vector<std::uint64_t>(ShowFrames + 1);
  std::vector<std::int16_t> wav;  // the export's samples

  Reference() {
    fs::create_directories(dir);
    StopRequest stop;
    {
      ShowSession session(session_config_from_process("", 48000), stop);
      session.record(recording);
      session.run();
    }
    ShowSession headless(session_config_from_process("", 48000), stop);
    headless.on_frame([&](std::uint64_t n, const FrameImage& f) {
      if (n <= ShowFrames) headless_frames[n] = frame_hash(f.pixels, f.palette);
      return true;
    });
    headless.run();
    const fs::path w = dir / "show.wav";
    fs::create_directories(dir / "tmp");
    if (const Outcome r = run_program({"--export", w.string()}, dir / "tmp");
        !r.exited || r.status != 0)
      return;
    std::ifstream in(w, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
      wav.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                              static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  }
  ~Reference() { fs::remove_all(dir); }
};

Reference& reference() {
  static const auto r = std::make_unique<Reference>();
  return *r;
}

// What the window would show: the player's frame, read from the recording as the window reads it.
bool shows_export_frame(LivePlayer& player, std::uint64_t n, std::string& why) {
  Reference& ref = reference();
  const PlayerView v = player.view();
  if (v.frame != n) {
    why = "frame " + std::to_string(v.frame) + " on screen, not " + std::to_string(n);
    return false;
  }
  FrameReader reader(ref.recording);
  const auto* pixels = reader.read(n);
  if (!pixels) {
    why = "no frame " + std::to_string(n);
    return false;
  }
  if (frame_hash(*pixels, ref.recording.palette(n)) != ref.headless_frames[n]) {
    why = "frame " + std::to_string(n) + " differs from the headless run's";
    return false;
  }
  return true;
}

// Pulls `frames` of sound as the device does and holds it against the export from frame n's sound
// on.
bool sounds_like_export_from(LivePlayer& player, std::uint64_t n, std::size_t frames,
                             std::string& why) {
  Reference& ref = reference();
  std::vector<std::int16_t> got(2 * frames);
  // In device-sized pieces, as the sound thread asks.
  for (std::size_t at = 0; at < frames; at += 512)
    player.fill_sound(got.data() + 2 * at, std::min<std::size_t>(512, frames - at));
  const auto from = static_cast<std::size_t>(2 * ref.recording.first_sound_of(n));
  if (from + got.size() > ref.wav.size()) {
    why = "the export is shorter than that";
    return false;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != ref.wav[from + i]) {
      why = "sample " + std::to_string(i) + " after frame " + std::to_string(n) +
            " differs from the export's";
      return false;
    }
  }
  return true;
}

TEST(LivePlayer, EverySeekAndStepShowsTheExportsFrameAndPlaysTheExportsSoundFromThere) {
  ASSERT_FALSE(reference().wav.empty()) << "the export failed";
  const ShowRecording& r = reference().recording;
  // A seek by seconds lands that many whole frames from the frame on screen (5 s is 350.4 frames).
  const auto seconds_from = [&](std::uint64_t n, std::int64_t seconds) {
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(n) + seconds_in_frames(seconds), 1, ShowFrames));
  };
  struct Case {
    const char* what;
    std::uint64_t from;
    std::vector<PlayerAction> actions;
    std::uint64_t frame;  // where it lands
  } cases[] = {
      {"--from 2000", 2000, {}, 2000},
      {"5 s on", 2000, {PlayerAction::Forward5s}, seconds_from(2000, 5)},
      {"5 s back", 2000, {PlayerAction::Back5s}, seconds_from(2000, -5)},
      {"1 s on", 2000, {PlayerAction::Forward1s}, seconds_from(2000, 1)},
      {"1 s back", 2000, {PlayerAction::Back1s}, seconds_from(2000, -1)},
      {"10 s on", 2000, {PlayerAction::Forward10s}, 2701},
      {"10 s back", 2000, {PlayerAction::Back10s}, 1299},
      {"back past the start", 100, {PlayerAction::Back5s}, 1},
      {"on past the end", 3400, {PlayerAction::Forward5s}, ShowFrames},
      {"step on", 2000, {PlayerAction::StepForward}, 2001},
      {"step back twice", 2000, {PlayerAction::StepBack, PlayerAction::StepBack}, 1998},
      {"next scene", 2000, {PlayerAction::NextScene}, 2201},
      {"next scene from the last", 3000, {PlayerAction::NextScene}, ShowFrames},
      {"previous scene, well into it", 2100, {PlayerAction::PreviousScene}, 1901},
      {"previous scene, at its start", 1905, {PlayerAction::PreviousScene}, 1701},
      {"frame 1", 2000, {PlayerAction::FirstFrame}, 1},
      {"the last frame", ShowFrames, {}, ShowFrames},
      {"End", 2000, {PlayerAction::LastFrame}, ShowFrames},
  };
  EXPECT_EQ(seconds_from(2000, 5) - 2000, 350u);
  EXPECT_EQ(seconds_from(2000, -1), 1930u);
  for (const Case& c : cases) {
    LivePlayer player(r, c.from, false);
    for (const PlayerAction a : c.actions) player.apply(a);
    std::string why;
    EXPECT_TRUE(shows_export_frame(player, c.frame, why)) << c.what << ": " << why;
    const bool stepped = !c.actions.empty() && (c.actions.back() == PlayerAction::StepForward ||
                                                c.actions.back() == PlayerAction::StepBack);
    EXPECT_EQ(player.view().paused, stepped) << c.what;
    if (stepped) player.apply(PlayerAction::TogglePause);
    if (c.frame < ShowFrames) {
      EXPECT_TRUE(sounds_like_export_from(player, c.frame, 4096, why)) << c.what << ": " << why;
    }
  }
}

TEST(LivePlayer, ASeekThereAndBackReturnsToTheFrameOnScreen) {
  ASSERT_FALSE(reference().wav.empty()) << "the export failed";
  const std::pair<PlayerAction, PlayerAction> pairs[] = {
      {PlayerAction::Forward5s, PlayerAction::Back5s},
      {PlayerAction::Back5s, PlayerAction::Forward5s},
      {PlayerAction::Forward1s, PlayerAction::Back1s},
      {PlayerAction::Forward10s, PlayerAction::Back10s},
  };
  for (const std::uint64_t from : {885u, 1420u, 2000u}) {
    for (const auto& [there, back] : pairs) {
      LivePlayer player(reference().recording, from, false);
      // Part way through the frame's sound, as it is between two of the sound device's pulls.
      std::vector<std::int16_t> pulled(2 * 500);
      player.fill_sound(pulled.data(), 500);
      const std::uint64_t on_screen = player.view().frame;
      player.apply(there);
      EXPECT_NE(player.view().frame, on_screen);
      player.apply(back);
      EXPECT_EQ(player.view().frame, on_screen) << "from " << from << " by " << action_name(there);
    }
  }
}

TEST(LivePlayer, PauseHoldsBothLoopStartsAgainAndVolumeScalesOnlyTheSound) {
  const auto& wav = reference().wav;
  // About 5 ms of ramp at 48 kHz: the pause, resume and mute fade instead of cutting.
  constexpr std::size_t Ramp = 48000 * 6 / 1000;
  {
    // Pause: the sound fades, then silence, and neither the position nor the frame moves.
    LivePlayer player(reference().recording, 1501, false);
    player.ramp_changes(true);
    std::string why;
    ASSERT_TRUE(sounds_like_export_from(player, 1501, 4800, why)) << why;
    const PlayerView before = player.view();
    player.apply(PlayerAction::TogglePause);
    std::vector<std::int16_t> held(2 * 4800, 1);
    player.fill_sound(held.data(), 4800);
    for (std::size_t i = 0; i < 2 * Ramp; ++i)
      ASSERT_LE(std::abs(held[i]), std::abs(wav[2 * before.position + i])) << i;
    EXPECT_TRUE(
        std::all_of(held.begin() + 2 * Ramp, held.end(), [](std::int16_t s) { return s == 0; }));
    const PlayerView paused = player.view();
    EXPECT_TRUE(paused.paused);
    EXPECT_EQ(paused.position, before.position);
    EXPECT_EQ(paused.frame, before.frame);
    player.apply(PlayerAction::TogglePause);
    // On from the very sample it stopped at, faded in, then the export's samples themselves.
    std::vector<std::int16_t> on(2 * 1024);
    player.fill_sound(on.data(), 1024);
    for (std::size_t i = 0; i < 2 * Ramp; ++i)
      ASSERT_LE(std::abs(on[i]), std::abs(wav[2 * before.position + i])) << i;
    EXPECT_TRUE(
        std::equal(on.begin() + 2 * Ramp, on.end(), wav.begin() + 2 * (before.position + Ramp)));
  }
  // Loop: at the end the show starts again from its first sample; without it the player ends.
  const auto& r = reference().recording;
  const std::size_t tail =
      static_cast<std::size_t>(r.sound_length() - r.first_sound_of(ShowFrames - 1));
  for (const bool loop : {false, true}) {
    LivePlayer player(r, ShowFrames - 1, loop);
    std::vector<std::int16_t> out(2 * (tail + 1000));
    player.fill_sound(out.data(), tail + 1000);
    const PlayerView v = player.view();
    EXPECT_EQ(v.ended, !loop);
    if (loop) {
      EXPECT_EQ(v.position, 1000);
      EXPECT_TRUE(std::equal(out.begin() + 2 * tail, out.end(), reference().wav.begin()))
          << "the start again";
    }
  }
  // Volume and mute scale the sound, not the clock; past its ramp the volume is exactly its share.
  LivePlayer player(reference().recording, 1501, false);
  player.ramp_changes(true);
  const std::int64_t at = player.view().position;
  player.apply(PlayerAction::VolumeDown);
  player.apply(PlayerAction::VolumeDown);
  std::vector<std::int16_t> out(2 * 2048);
  player.fill_sound(out.data(), 2048);
  for (std::size_t i = 2 * Ramp; i < out.size(); ++i)
    ASSERT_EQ(out[i], wav[2 * at + i] * 80 / 100) << i;
  player.apply(PlayerAction::ToggleMute);
  player.fill_sound(out.data(), 2048);
  EXPECT_TRUE(
      std::all_of(out.begin() + 2 * Ramp, out.end(), [](std::int16_t s) { return s == 0; }));
  EXPECT_EQ(player.view().position, at + 4096);
  EXPECT_EQ(player_title(player.view(), reference().recording).find("muted") != std::string::npos,
            true);
}

// A recording of `frames` still frames whose sound is one value throughout, on both sides.
std::unique_ptr<ShowRecording> steady_recording(std::uint64_t frames, std::int16_t value) {
  auto r = std::make_unique<ShowRecording>(frames, 48000);
  const std::array<std::uint8_t, FrameBytes> still{};
  const std::array<std::uint8_t, 768> palette{};
  for (std::uint64_t n = 1; n <= r->length(); ++n) r->add_frame(n, still, palette);
  const std::vector<std::int16_t> sound(2 * static_cast<std::size_t>(r->sound_length()), value);
  r->write_frames(sound.data(), sound.size() / 2);
  r->finish();
  return r;
}

TEST(LivePlayer, PauseResumeAndMuteRampOverAboutFiveMilliseconds) {
  const auto r = steady_recording(70, 10000);
  // How many sound frames a ramp takes, from one end to the other, and whether it moves steadily.
  const auto ramp = [](const std::vector<std::int16_t>& s, std::int16_t from, std::int16_t to) {
    std::size_t n = 0;
    while (n < s.size() / 2 && s[2 * n] != to) {
      const std::int16_t before = n ? s[2 * n - 2] : from;
      EXPECT_TRUE(from > to ? s[2 * n] <= before : s[2 * n] >= before) << n;
      EXPECT_EQ(s[2 * n], s[2 * n + 1]) << "both sides alike";
      ++n;
    }
    return n;
  };
  for (const PlayerAction a : {PlayerAction::TogglePause, PlayerAction::ToggleMute}) {
    LivePlayer player(*r, 1, false);
    player.ramp_changes(true);
    std::vector<std::int16_t> s(2 * 1024);
    player.fill_sound(s.data(), 1024);
    ASSERT_EQ(s[0], 10000) << "no ramp at the start";
    player.apply(a);
    player.fill_sound(s.data(), 1024);
    const std::size_t down = ramp(s, 10000, 0);
    EXPECT_GE(down, 48000 * 4 / 1000u) << action_name(a);
    EXPECT_LE(down, 48000 * 6 / 1000u) << action_name(a);
    EXPECT_TRUE(std::all_of(s.begin() + 2 * down, s.end(), [](std::int16_t v) { return v == 0; }));
    player.apply(a);
    player.fill_sound(s.data(), 1024);
    const std::size_t up = ramp(s, 0, 10000);
    EXPECT_GE(up, 48000 * 4 / 1000u) << action_name(a);
    EXPECT_LE(up, 48000 * 6 / 1000u) << action_name(a);
    EXPECT_TRUE(
        std::all_of(s.begin() + 2 * up, s.end(), [](std::int16_t v) { return v == 10000; }));
  }
  // Unasked, a change takes effect on the next sample.
  LivePlayer at_once(*r, 1, false);
  std::vector<std::int16_t> s(2 * 64);
  at_once.fill_sound(s.data(), 64);
  at_once.apply(PlayerAction::ToggleMute);
  at_once.fill_sound(s.data(), 64);
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(LivePlayer, TheSoundTellsWhenThePictureIsToMoveOnAndOnlyThen) {
  // A recording of a few still frames and silence is enough here: no show needed.
  ShowRecording r(4, 48000);
  const std::array<std::uint8_t, FrameBytes> still{};
  const std::array<std::uint8_t, 768> palette{};
  for (std::uint64_t n = 1; n <= r.length(); ++n) r.add_frame(n, still, palette);
  const std::vector<std::int16_t> silence(2 * static_cast<std::size_t>(r.sound_length()));
  r.write_frames(silence.data(), silence.size() / 2);
  r.finish();
  LivePlayer player(r, 2, false);
  int told = 0;
  player.on_frame_change([&] { ++told; });
  // Frame 2's sound in pieces: nothing to draw until the piece that reaches frame 3.
  const auto frame_length = static_cast<std::size_t>(r.first_sound_of(3) - r.first_sound_of(2));
  std::vector<std::int16_t> out(2 * (frame_length + 16));  // room for a frame a sample longer
  player.fill_sound(out.data(), frame_length - 1);
  EXPECT_EQ(told, 0);
  player.fill_sound(out.data(), 1);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(player.view().frame, 3u);
  // Paused, the sound is silence and the picture stays.
  player.apply(PlayerAction::TogglePause);
  player.fill_sound(out.data(), frame_length);
  EXPECT_EQ(told, 1);
  // On to the last frame, then the end, which is news too: the window closes on it.
  player.apply(PlayerAction::TogglePause);
  player.fill_sound(out.data(),
                    static_cast<std::size_t>(r.first_sound_of(4) - r.first_sound_of(3)));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(player.view().frame, 4u);
  const auto tail = static_cast<std::size_t>(r.sound_length() - player.view().position);
  std::vector<std::int16_t> rest(2 * (tail + 1));
  player.fill_sound(rest.data(), tail + 1);
  EXPECT_TRUE(player.view().ended);
  EXPECT_EQ(told, 3);
}

TEST(LivePlayer, TheTitleShowsTimeTotalSceneAndState) {
  // The title needs the show's length and scenes, not its pictures: an empty recording has both.
  const ShowRecording recording(ShowFrames, 48000);
  LivePlayer player(recording, 2199, false);
  EXPECT_EQ(player_title(player.view(), recording), "mode13 - 0:31.4 / 0:49.5 - large mesh");
  player.apply(PlayerAction::TogglePause);
  player.apply(PlayerAction::ToggleLoop);
  EXPECT_EQ(player_title(player.view(), recording),
            "mode13 - 0:31.4 / 0:49.5 - large mesh - paused - loop");
  EXPECT_EQ(clock_text(48000 * 61 + 2400, 48000), "1:01.1");
}

}  // namespace
}  // namespace mode13
