#pragma once
// A player with a module set up in memory (no file, no card): patterns to write cells into and a
// sample table, on a recording card.
#include <vector>

#include "platform/dos_stand_in.h"
#include "platform/machine_clock.h"
#include "platform/timer_stand_in.h"
#include "player/player.h"
#include "recording_gus.h"

namespace mode13::testing {

struct PlayerFixture {
  explicit PlayerFixture(std::uint16_t channels = 4, int patterns = 4)
      : timer(clock),
        dos({}),
        player(gus, timer, dos),
        patterns_(static_cast<std::size_t>(patterns) * 256 * channels, 0) {
    PlayerState& s = player.state;
    build_pitch_table(s.pitch_table);
    set_player_defaults(s);
    s.channel_count = channels;
    s.channel_volume_scale = channels == 8 ? 32 : channels == 6 ? 48 : 64;
    s.pattern_memory = patterns_.data();
    s.pattern_memory_bytes = static_cast<std::uint32_t>(patterns_.size());
    s.song_length = static_cast<std::uint8_t>(patterns);
    s.restart_position = 127;
    for (int i = 0; i < 128; ++i)
      s.order_list[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % patterns);
    // Sample n starts at 0x1000 x n, is 2000 bytes long, volume 40 + n, no loop.
    for (std::uint16_t n = 1; n <= 31; ++n) {
      SampleEntry& e = s.sample_table[n - 1u];
      e.sample_gus_start = 0x1000u * n;
      e.sample_length = 2000;
      e.sample_volume = static_cast<std::uint16_t>(40 + n);
    }
  }

  void set_cell(int pattern, int row, int channel, int sample, int period, int effect = 0,
                int param = 0) {
    std::uint8_t* c =
        patterns_.data() + (pattern * 64 + row) * player.state.channel_count * 4 + channel * 4;
    c[0] = static_cast<std::uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
    c[1] = static_cast<std::uint8_t>(period);
    c[2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
    c[3] = static_cast<std::uint8_t>(param);
  }
  ChannelState& channel(int c) { return player.state.channels[static_cast<std::size_t>(c)]; }
  std::uint16_t pitch(std::uint16_t period) const { return player.state.pitch_table[period]; }

  RecordingGus gus;
  MachineClock clock;
  TimerStandIn timer;
  DosStandIn dos;
  Player player;

 private:
  std::vector<std::uint8_t> patterns_;
};

}  // namespace mode13::testing
