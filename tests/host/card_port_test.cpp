// The card sits where the show looks for it, whatever ULTRASND holds: one reading of the variable,
// the show's own, places both, so the music is never lost between two ports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/show_session.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

struct Loudness : SoundOutput {
  int peak = 0;
  void write_frames(const std::int16_t* s, std::size_t frames) override {
    for (std::size_t i = 0; i < 2 * frames; ++i)
      peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  }
};

TEST(CardPort, TheCardSitsWhereTheShowWritesAndTheMusicPlays) {
  struct Case {
    std::vector<std::string> environment;
    std::uint16_t port;
  } cases[] = {
      {{}, 0x220},
      {{"ULTRASND=2"}, 0x220},                     // too short to name a port
      {{"ULTRASND=241"}, 0x240},                   // the middle digit counts, the last does not
      {{"ULTRASND=270,1,1,7,7"}, 0x220},           // 7 names no port
      {{"XULTRASND=250", "ULTRASND=230"}, 0x250},  // the first match, inside the longer name
      {{"A=ULTRASND=260"}, 0x260},                 // inside a value too
  };
  const fs::path tmp =
      fs::temp_directory_path() / ("mode13-card-port-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.empty() ? "no ULTRASND" : c.environment.back());
    SessionConfig config;
    config.environment = c.environment;
    config.temp_directory = tmp.string();
    StopRequest stop;
    ShowSession session(config, stop);
    Loudness sound;
    session.on_sound(sound);
    // The first five seconds have music from their start.
    session.on_frame([](std::uint64_t n, const FrameImage&) { return n < 350; });
    session.run();
    EXPECT_EQ(session.show().player.state.gus_port, c.port);
    EXPECT_EQ(session.machine().gus.base_port(), c.port);
    EXPECT_GT(sound.peak, 0) << "the music is silent";
  }
  fs::remove_all(tmp);
}

}  // namespace
}  // namespace mode13
