#include "libretro/show_core.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/show.h"
#include "app/show_length.h"
#include "display/palette.h"
#include "platform/machine.h"

namespace mode13 {

namespace {

// The whole show on a fresh machine into `recording`; returns why the module cannot be played, or
// empty. The card sits at its default port (a frontend hands the show no environment of its own).
std::string record_whole_show(ShowRecording& recording, const std::string& module_path,
                              const std::string& temp_directory, bool card_filter) {
  MachineConfig mc;
  mc.sample_rate = recording.rate();
  mc.card_filter = card_filter;
  Machine machine(mc);
  ShowConfig sc;
  sc.module_path = module_path;
  sc.temp_directory = temp_directory;
  Show show(machine, sc);
  record_show(show, recording);
  if (module_path.empty()) return {};
  if (show.player.state.load_status == load_result::OpenFailed)
    return module_path + ": cannot be opened";
  if (machine.dos.bytes_read() == 0) return module_path + ": nothing could be read from it";
  return {};
}

constexpr std::array<std::uint8_t, 4> MomentMagic = {'m', '1', '3', 1};  // and its layout's version

void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{at[i]} << (8 * i);
  return v;
}

enum MomentFlag : std::uint8_t {
  FlagPaused = 1,
  FlagLoop = 2,
  FlagEnded = 4,
  FlagCardFilter = 8,
};

// The frames a frame's sound lasts in `r`, as the export splits it.
std::size_t sound_frames_of(const ShowRecording& r, std::uint64_t n) {
  return static_cast<std::size_t>(r.first_sound_of(n + 1) - r.first_sound_of(n));
}

}  // namespace

ShowCore::ShowCore(std::string module_path, std::string temp_directory, CoreSettings settings)
    : module_path_(std::move(module_path)),
      temp_directory_(std::move(temp_directory)),
      pixels_(FrameBytes) {
  CoreMoment m;
  m.settings = settings;
  take_moment(m);
}

const ShowRecording& ShowCore::recording(bool card_filter) {
  auto& r = recordings_[card_filter ? 1 : 0];
  if (!r) {
    r = std::make_unique<ShowRecording>(ShowFrames, SampleRate);
    const std::string refusal = record_whole_show(*r, module_path_, temp_directory_, card_filter);
    if (refusal_.empty()) refusal_ = refusal;
  }
  return *r;
}

CoreMoment ShowCore::moment() const {
  const PlayerView v = player_->view();
  CoreMoment m;
  m.frame = v.frame;
  m.paused = v.paused;
  m.loop = v.loop;
  // Played to its end: nothing more plays until a press.
  m.ended = v.ended || v.position >= recording_->sound_length();
  m.held = held_;
  m.settings.card_filter = recording_ == recordings_[1].get();
  m.settings.volume = v.volume;
  return m;
}

void ShowCore::take_moment(const CoreMoment& m) {
  const ShowRecording& r = recording(m.settings.card_filter);
  if (&r != recording_) {
    recording_ = &r;
    reader_ = std::make_unique<FrameReader>(r);
    pixels_frame_ = 0;
  }
  held_ = m.held;
  player_ = std::make_unique<LivePlayer>(r, m.frame, m.loop);
  // The last frame played through: its sound is behind.
  if (m.ended) player_->advance(sound_frames_of(r, m.frame));
  if (m.paused) player_->apply(PlayerAction::TogglePause);
  const int volume = std::clamp(m.settings.volume, 0, 100) / LivePlayer::VolumeStep;
  while (player_->view().volume / LivePlayer::VolumeStep > volume)
    player_->apply(PlayerAction::VolumeDown);
}

void ShowCore::change_settings(const CoreSettings& settings) {
  CoreMoment m = moment();
  m.settings = settings;
  take_moment(m);
}

void ShowCore::restart() {
  player_->seek_to_frame(1);
  if (player_->view().paused) player_->apply(PlayerAction::TogglePause);
}

void ShowCore::loop_at_the_end() {
  const PlayerView v = player_->view();
  if (v.loop && v.position >= recording_->sound_length()) player_->seek_to_frame(1);
}

void ShowCore::press(std::uint32_t buttons) {
  constexpr std::array<std::pair<PadButton, PlayerAction>, 5> actions = {{
      {PadSelect, PlayerAction::ToggleLoop},
      {PadLeft, PlayerAction::Back5s},
      {PadRight, PlayerAction::Forward5s},
      {PadL, PlayerAction::PreviousScene},
      {PadR, PlayerAction::NextScene},
  }};
  if (buttons & PadStart) {
    // At the end, Start plays from the start.
    if (moment().ended) {
      restart();
    } else {
      player_->apply(PlayerAction::TogglePause);
    }
  }
  for (const auto& [button, action] : actions)
    if (buttons & button) player_->apply(action);
  loop_at_the_end();
  notice_ = player_title(player_->view(), *recording_);
}

CoreFrame ShowCore::run_frame(std::uint32_t buttons_held) {
  notice_.clear();
  const std::uint32_t pressed = buttons_held & ~held_;
  held_ = buttons_held;
  if (pressed) press(pressed);

  const ShowRecording& r = *recording_;
  const std::uint64_t n = player_->view().frame;
  if (pixels_frame_ != n) {
    const auto* indices = reader_->read(n);
    const auto palette = r.palette(n);
    // XRGB8888: the top byte left clear, in the palette's 256 colours rather than in every pixel.
    std::array<std::uint32_t, 256> colour = palette_argb(palette);
    for (std::uint32_t& c : colour) c &= 0x00FFFFFFu;
    std::transform(indices->begin(), indices->end(), pixels_.begin(),
                   [&](std::uint8_t index) { return colour[index]; });
    pixels_frame_ = n;
  }

  // Frame n's sound is the export's, from retrace n - 1 to retrace n, which moves the player on to
  // frame n + 1; paused or at the end, as much silence, so the frontend's pace stays the show's.
  const std::size_t count = sound_frames_of(r, n);
  sound_.resize(2 * count);
  player_->fill_sound(sound_.data(), count);
  loop_at_the_end();
  return {n, pixels_.data(), sound_.data(), count};
}

std::array<std::uint8_t, ShowCore::MomentBytes> ShowCore::serialize() const {
  const CoreMoment m = moment();
  std::array<std::uint8_t, MomentBytes> b{};
  std::copy(MomentMagic.begin(), MomentMagic.end(), b.begin());
  put32(&b[4], static_cast<std::uint32_t>(m.frame));
  put32(&b[8], m.held);
  b[12] = static_cast<std::uint8_t>((m.paused ? FlagPaused : 0) | (m.loop ? FlagLoop : 0) |
                                    (m.ended ? FlagEnded : 0) |
                                    (m.settings.card_filter ? FlagCardFilter : 0));
  b[13] = static_cast<std::uint8_t>(m.settings.volume);
  return b;
}

bool ShowCore::unserialize(std::span<const std::uint8_t> b) {
  if (b.size() < MomentBytes || !std::equal(MomentMagic.begin(), MomentMagic.end(), b.begin()))
    return false;
  const std::uint32_t frame = get32(&b[4]);
  const std::uint8_t flags = b[12];
  if (frame < 1 || frame > ShowFrames || b[13] > 100 || b[13] % LivePlayer::VolumeStep != 0 ||
      flags > 15)
    return false;
  CoreMoment m;
  m.frame = frame;
  m.held = get32(&b[8]);
  m.paused = flags & FlagPaused;
  m.loop = flags & FlagLoop;
  m.ended = flags & FlagEnded;
  m.settings.card_filter = flags & FlagCardFilter;
  m.settings.volume = b[13];
  take_moment(m);
  return true;
}

}  // namespace mode13
