// The window's overlay: what it says after each action, how long a message stays, and that it draws
// onto the window's pixels only while something shows (through SDL's dummy video driver, so no
// display is needed).
#include "host/window/overlay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/live_player.h"
#include "app/show_length.h"
#include "host/window/overlay_text.h"

namespace mode13 {
namespace {

using A = PlayerAction;
using namespace std::chrono_literals;

TEST(Overlay, EveryActionOfThePlayerIsSaidOnThePicture) {
  const ShowRecording recording(ShowFrames, 48000);
  const struct {
    A action;
    const char* says;  // a part of what it says, with the player as `from` leaves it
  } cases[] = {
      {A::Forward5s, "+5 s   0:33.0   frame 2315 / 3466"},
      {A::Back5s, "-5 s   0:23.0"},
      {A::Forward1s, "+1 s"},
      {A::Back1s, "-1 s"},
      {A::Forward10s, "+10 s"},
      {A::Back10s, "-10 s"},
      {A::StepForward, "frame 1966 / 3466   paused"},
      {A::StepBack, "frame 1964 / 3466   paused"},
      {A::NextScene, "text page 3   0:31.4   frame 2201"},
      {A::PreviousScene, "text page 2   0:24.3   frame 1701"},
      {A::FirstFrame, "0:00.0   frame 1 / 3466"},
      {A::LastFrame, "frame 3466 / 3466"},
      {A::TogglePause, "paused   0:28.0"},
      {A::ToggleMute, "muted"},
      {A::VolumeDown, "volume 90 %"},
      {A::VolumeUp, "volume 100 %"},
      {A::ToggleLoop, "loop on"},
  };
  for (const auto& c : cases) {
    LivePlayer player(recording, 1965, false);
    player.apply(c.action);
    const std::string said = player_feedback(c.action, player.view(), recording);
    EXPECT_NE(said.find(c.says), std::string::npos) << action_name(c.action) << ": " << said;
  }
  // Toggled back, each says so.
  LivePlayer player(recording, 1965, false);
  for (const A a : {A::TogglePause, A::ToggleMute, A::ToggleLoop}) player.apply(a);
  for (const A a : {A::TogglePause, A::ToggleMute, A::ToggleLoop}) player.apply(a);
  PlayerView v = player.view();
  EXPECT_EQ(player_feedback(A::TogglePause, v, recording), "playing");
  EXPECT_EQ(player_feedback(A::ToggleMute, v, recording), "sound on, volume 100 %");
  EXPECT_EQ(player_feedback(A::ToggleLoop, v, recording), "loop off");
  EXPECT_EQ(player_feedback(A::ToggleFullscreen, v, recording), "");
  EXPECT_EQ(player_clock_line(v, recording), "0:28.0 / 0:49.5   frame 1965 / 3466   large mesh");
}

TEST(Overlay, AMessageStaysAMomentThenFadesAndGoes) {
  MessageLayer m;
  const auto t = OverlayClock::now();
  EXPECT_FALSE(m.visible(t));
  m.show("+5 s", t);
  EXPECT_TRUE(m.visible(t + 1s));
  EXPECT_EQ(m.opacity(t + 1s), 1.0f);
  EXPECT_GT(m.opacity(t + 1350ms), 0.0f);
  EXPECT_LT(m.opacity(t + 1350ms), 1.0f);
  EXPECT_FALSE(m.visible(t + 1500ms));
  EXPECT_EQ(m.next_change(t + 1s), t + MessageLayer::Shown);
  EXPECT_FALSE(m.next_change(t + 2s));
  // The line that stays shows without a message.
  m.set_status("0:31.4");
  EXPECT_TRUE(m.visible(t + 1h));
  EXPECT_FALSE(m.next_change(t + 1h));
}

// A window of SDL's dummy driver and its pixels, all of one colour at the start.
struct DummyWindow {
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;
  DummyWindow() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    window = SDL_CreateWindow("overlay", 0, 0, 640, 480, 0);
    if (window) surface = SDL_GetWindowSurface(window);
    if (surface) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 10, 20, 30));
  }
  ~DummyWindow() {
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // How many pixels differ from the colour the window started with, inside `r`.
  int changed(const SDL_Rect& r) const {
    const Uint32 start = SDL_MapRGB(surface->format, 10, 20, 30);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        Uint32 p = 0;
        std::memcpy(&p, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
        n += p != start;
      }
    return n;
  }
};

TEST(Overlay, DrawsOntoTheWindowsPixelsOnlyWhileALayerShows) {
  DummyWindow d;
  ASSERT_TRUE(d.surface) << SDL_GetError();
  const SDL_Rect all{0, 0, 640, 480}, picture{0, 0, 640, 480};
  {
    Overlay overlay(d.window, nullptr);
    MessageLayer messages;
    overlay.add(messages);
    overlay.draw(picture, d.surface);
    EXPECT_EQ(d.changed(all), 0) << "nothing shows, nothing drawn";
    messages.show("volume 90 %", OverlayClock::now());
    overlay.draw(picture, d.surface);
    const SDL_Rect corner{0, 0, 320, 80};
    EXPECT_GT(d.changed(corner), 100) << "the message is not on the window";
    EXPECT_EQ(d.changed(all), d.changed(corner)) << "drawn outside its corner";
  }
}

}  // namespace
}  // namespace mode13
