// The two card passes after every tick: the ramp-down pass fades out each voice about to restart
// or move, and one interrupt later the voice update pass repositions those voices, sets loops,
// volumes and pitches on every voice, and starts the row's new notes together.
#include "platform/gf1_registers.h"
#include "player/periods.h"

namespace mode13 {

namespace {

using namespace gf1::reg;
using Trigger = ChannelState::Trigger;
constexpr std::uint8_t Stop = gf1::control::StopNow, RampDown = gf1::control::Backwards,
                       RampUp = gf1::control::PlayOnce;

std::uint16_t level(const PlayerState& s, std::uint16_t volume) {
  const unsigned index = (volume * s.channel_volume_scale + 32u) / 64u;
  return VolumeTable[std::min(index, 63u)];
}

void set_address(Player& p, std::uint8_t high_register, std::uint32_t address) {
  gus_write16(p, high_register, gf1::address_high(address));
  gus_write16(p, static_cast<std::uint8_t>(high_register + 1), gf1::address_low(address));
}

void set_loop(Player& p, ChannelState& c) {
  set_address(p, LoopEndHigh, c.voice_start + c.play_end);
  set_address(p, LoopStartHigh, c.voice_start + c.loop_start);
  c.loop_sample = c.sample;
}

// The running voice moves into the new sample at the byte offset it had reached in the old one.
void swap_sample(Player& p, ChannelState& c) {
  std::uint8_t control = static_cast<std::uint8_t>(c.voice_mode);
  if (c.previous_sample == 0 || c.play_end == 0) {
    // Nothing was playing to carry on from, or the new sample is empty: the voice waits, stopped
    // at the new sample, for a note.
    control = Stop;
  } else {
    const std::uint16_t hi = gus_read16(p, ReadBack | PositionHigh);
    const std::uint16_t lo = gus_read16(p, ReadBack | PositionLow);
    const auto address = static_cast<std::uint16_t>((hi * 128u) | ((lo / 512u) & 0x7F));
    const std::uint32_t old_start = p.state.sample_table[c.previous_sample - 1u].sample_gus_start;
    auto relative = static_cast<std::uint16_t>(address - old_start);
    if (relative >= c.play_end) relative = static_cast<std::uint16_t>(c.play_end - 1);
    if (c.sample_offset == 0) c.sample_offset = relative;  // an offset of the same row wins
  }
  set_address(p, PositionHigh, c.voice_start + c.sample_offset);
  gus_delay(p);
  set_loop(p, c);
  gus_write8(p, VoiceControl, control);
  gus_delay(p);
}

}  // namespace

void ramp_down_pass(Player& p) {
  PlayerState& s = p.state;
  for (std::size_t ci = 0; ci < s.channel_count && ci < s.channels.size(); ++ci) {
    ChannelState& c = s.channels[ci];
    gus_select_voice(p, static_cast<std::uint8_t>(ci));
    const bool fade = c.trigger == Trigger::NoteStart ||
                      (c.trigger == Trigger::SampleChanged && c.sample != c.previous_sample) ||
                      (c.trigger == Trigger::None && c.sample_offset != 0);
    if (!fade) continue;
    const std::uint16_t from = level(s, c.previous_volume);
    c.previous_volume = 0;
    gus_write8(p, RampControl, Stop);
    gus_write16(p, RampStart, VolumeTable[0]);
    gus_write16(p, RampEnd, from);
    gus_write8(p, RampControl, RampDown);
  }
}

void voice_update_pass(Player& p) {
  PlayerState& s = p.state;
  const std::size_t channels = std::min<std::size_t>(s.channel_count, s.channels.size());
  for (std::size_t ci = 0; ci < channels; ++ci) {
    ChannelState& c = s.channels[ci];
    gus_select_voice(p, static_cast<std::uint8_t>(ci));
    if (c.trigger == Trigger::NoteStart) {
      gus_write8(p, VoiceControl, Stop);
      gus_delay(p);
      set_address(p, PositionHigh, c.voice_start + c.sample_offset);
      gus_delay(p);
      // A new sample brings its loop. So does a note whose sample is not the one whose loop the
      // registers hold: a sample named under a note delay that never came leaves the last one's.
      if (c.sample != c.previous_sample || c.sample != c.loop_sample) {
        set_loop(p, c);
        gus_write8(p, VoiceControl, Stop);
      }
    } else if (c.trigger == Trigger::SampleChanged) {
      if (c.sample != c.previous_sample) swap_sample(p, c);
    } else if (c.sample_offset != 0) {
      set_address(p, PositionHigh, c.voice_start + c.sample_offset);
      gus_delay(p);
    }

    const std::uint16_t from = level(s, c.previous_volume);
    const std::uint16_t to = level(s, c.volume);
    gus_write8(p, RampControl, Stop);
    if ((from >> 8) == (to >> 8)) {
      gus_write16(p, CurrentVolume, to);
    } else {
      const bool down = from >= to;
      gus_write16(p, RampStart, down ? to : from);
      gus_write16(p, RampEnd, down ? from : to);
      gus_write8(p, RampControl, down ? RampDown : RampUp);
    }
    gus_write16(p, FrequencyControl, c.frequency);
  }
  // Every new note of the row starts in one burst, channel 0 first.
  for (std::size_t ci = 0; ci < channels; ++ci) {
    ChannelState& c = s.channels[ci];
    gus_select_voice(p, static_cast<std::uint8_t>(ci));
    if (c.trigger == Trigger::NoteStart) {
      gus_write8(p, VoiceControl, static_cast<std::uint8_t>(c.voice_mode));
      gus_delay(p);
    }
    c.trigger = Trigger::None;
    c.sample_offset = 0;
  }
}

}  // namespace mode13
