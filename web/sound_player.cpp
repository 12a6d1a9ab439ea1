// The live player on the page's audio thread: the show's sound, as the worker records it, and the
// same player the window has, whose position moves only as its sound is played, so the audio thread
// is the clock the picture follows. Built into a module of its own, small and without exceptions,
// that the audio thread instantiates by itself.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/live_player.h"
#include "app/show_length.h"
#include "app/show_recording.h"

namespace mode13 {
namespace {

struct SoundPlayer {
  SoundPlayer(std::uint32_t rate, std::uint64_t from, bool loop)
      : recording(ShowFrames, rate), player(recording, from, loop) {}
  ShowRecording recording;
  LivePlayer player;
  std::vector<std::int16_t> incoming;  // where the audio thread puts the next piece of sound
  std::vector<std::int16_t> out;       // the last sound played
  std::shared_ptr<std::vector<std::int16_t>> other;  // another sound of the show, as it comes
  std::array<double, 7> view{};
};

std::unique_ptr<SoundPlayer>& sound_player() {
  static std::unique_ptr<SoundPlayer> p;
  return p;
}

}  // namespace
}  // namespace mode13

// A player at `sample_rate` starting at frame `from`, paused or not, with nothing recorded yet.
extern "C" EMSCRIPTEN_KEEPALIVE void player_open(int sample_rate, int from, int loop, int paused) {
  auto& p = mode13::sound_player();
  p = std::make_unique<mode13::SoundPlayer>(static_cast<std::uint32_t>(sample_rate),
                                            static_cast<std::uint64_t>(from), loop != 0);
  if (paused) p->player.apply(mode13::PlayerAction::TogglePause);
}

// Room for `frames` of recorded sound (16-bit stereo), which player_add_sound then takes.
extern "C" EMSCRIPTEN_KEEPALIVE std::int16_t* player_sound_buffer(int frames) {
  auto& p = mode13::sound_player();
  p->incoming.resize(2 * static_cast<std::size_t>(frames));
  return p->incoming.data();
}
extern "C" EMSCRIPTEN_KEEPALIVE void player_add_sound(int frames) {
  auto& p = mode13::sound_player();
  p->recording.write_frames(p->incoming.data(), static_cast<std::size_t>(frames));
}
// The recording is over: the player ends where it stopped.
extern "C" EMSCRIPTEN_KEEPALIVE void player_finish() { mode13::sound_player()->recording.finish(); }

// The next `frames` of sound, moving the position on by what was played (valid until the next
// call).
extern "C" EMSCRIPTEN_KEEPALIVE const std::int16_t* player_fill(int frames) {
  auto& p = mode13::sound_player();
  p->out.resize(2 * static_cast<std::size_t>(frames));
  p->player.fill_sound(p->out.data(), static_cast<std::size_t>(frames));
  return p->out.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE void player_apply(int action) {
  mode13::sound_player()->player.apply(static_cast<mode13::PlayerAction>(action));
}
extern "C" EMSCRIPTEN_KEEPALIVE void player_seek(int frame) {
  mode13::sound_player()->player.seek_to_frame(static_cast<std::uint64_t>(frame));
}

// The player as it stands: frame, position, paused, muted, loop, ended, volume.
extern "C" EMSCRIPTEN_KEEPALIVE const double* player_view() {
  auto& p = mode13::sound_player();
  const mode13::PlayerView v = p->player.view();
  p->view = {static_cast<double>(v.frame), static_cast<double>(v.position),
             v.paused ? 1.0 : 0.0,         v.muted ? 1.0 : 0.0,
             v.loop ? 1.0 : 0.0,           v.ended ? 1.0 : 0.0,
             static_cast<double>(v.volume)};
  return p->view.data();
}

// Room for another sound of the show, `frames` long from time zero (16-bit stereo), such as one
// without some of its channels, which player_use_other_sound then plays.
extern "C" EMSCRIPTEN_KEEPALIVE std::int16_t* player_other_sound_buffer(int frames) {
  auto& p = mode13::sound_player();
  p->other = std::make_shared<std::vector<std::int16_t>>(2 * static_cast<std::size_t>(frames));
  return p->other->data();
}
// Plays the sound put there in place of the recording's from the next sample on, at the same
// position; or, with `use` 0, the recording's own again.
extern "C" EMSCRIPTEN_KEEPALIVE void player_use_other_sound(int use) {
  auto& p = mode13::sound_player();
  p->player.use_sound(use ? std::exchange(p->other, nullptr) : nullptr);
}
