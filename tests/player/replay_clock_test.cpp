/*
 * Runs the player on a simulated clock and timer and checks on which interrupt things happen.
 * start_replay installs the player's interrupt handler at about 1000 interrupts a second; a tick
 * reads the pattern into the channel state, and two later passes write that state to the card.
 * ClockedPlayer holds a one-pattern module and steps the clock one interrupt at a time. Several
 * tests clear the card's log after start_replay, so that it holds just what the interrupts or
 * stop_replay wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/dos_stand_in.h"
#include "platform/machine_clock.h"
#include "platform/timer_stand_in.h"
#include "player/player.h"
#include "recording_gus.h"

namespace mode13 {
namespace {

TEST(ReplayClock, TempoGivesTickRateAndStepByTwoHalves) {
  struct Case {
    std::uint8_t tempo;
    std::uint16_t rate;
    std::uint32_t step;  // floor(rate x 2^32 / 1000)
  };
  // The rate is tempo x 2 / 5 rounded down: 127 gives 50.8 and so 50, 128 gives 51.2 and so 51.
  // The step is computed from the rounded rate, so tempos 125 to 127 play equally fast.
  for (const Case c :
       {Case{125, 50, 0x0CCC'CCCC}, Case{126, 50, 0x0CCC'CCCC}, Case{127, 50, 0x0CCC'CCCC},
        Case{128, 51, 0x0D0E'5604}, Case{32, 12, 0x0312'6E97}, Case{255, 102, 0x1A1C'AC08}}) {
    EXPECT_EQ(tick_rate_of_tempo(c.tempo), c.rate) << int{c.tempo};
    EXPECT_EQ(tempo_step_of_rate(c.rate), c.step) << int{c.tempo};
    EXPECT_EQ(tempo_step_of_rate(c.rate),
              static_cast<std::uint32_t>((std::uint64_t{c.rate} << 32) / 1000));
  }
}

// A player on the real clock and timer stand-in, with a module "loaded" so the ticks count.
struct ClockedPlayer {
  ClockedPlayer() : timer(clock), dos({}), player(gus, timer, dos) {
    set_player_defaults(player.state);
    pattern.fill(0);
    player.state.pattern_memory = pattern.data();
    player.state.pattern_memory_bytes = 1024;
    player.state.channel_count = 4;
    player.state.song_length = 1;
  }
  // Runs interrupts until the n-th since start and returns the ones that were ticks.
  std::vector<std::uint64_t> run_interrupts(std::uint64_t n) {
    std::vector<std::uint64_t> ticks;
    // Counting starts with this call, so the numbers from a second call begin at 1 again.
    const std::uint64_t first = clock.timer_interrupts();
    while (clock.timer_interrupts() - first < n) {
      clock.advance_to(clock.next_timer_interrupt());
      // A tick sets the count to 0 and the next interrupt raises it, so the clock must stop at
      // each interrupt or a tick would be missed.
      if (player.state.ms_since_tick == 0) ticks.push_back(clock.timer_interrupts() - first);
    }
    return ticks;
  }

  testing::RecordingGus gus;
  MachineClock clock;
  TimerStandIn timer;
  DosStandIn dos;
  Player player;
  std::array<std::uint8_t, 1024> pattern{};
};

TEST(ReplayClock, FirstTickOnThe21stInterruptThenEvery20) {
  ClockedPlayer p;
  start_replay(p.player);
  EXPECT_EQ(p.timer.divisor(), 1193u);
  const auto ticks = p.run_interrupts(200);
  // The step at tempo 125 is 214748364. Twenty steps make 4294967280, 16 short of 2^32, so a
  // 32-bit sum overflows on the twenty-first; what is left over puts the later ticks 20 apart.
  const std::vector<std::uint64_t> expected = {21, 41, 61, 81, 101, 121, 141, 161, 181};
  EXPECT_EQ(ticks, expected);
}

TEST(ReplayClock, TheFirstRowIsReadOnThe21stInterruptAndSoundsFiveLater) {
  ClockedPlayer p;
  build_pitch_table(p.player.state.pitch_table);
  p.pattern[0] = 0x01;  // channel 0 of row 0: period 428, no sample
  p.pattern[1] = 0xAC;
  start_replay(p.player);
  p.gus.log.clear();
  p.run_interrupts(21);
  // Both positions already point past what was read, which is row 0 of entry 0.
  EXPECT_EQ(p.player.state.order_position, 1);
  EXPECT_EQ(p.player.state.next_row, 1);
  EXPECT_EQ(p.player.state.channels[0].trigger, ChannelState::Trigger::NoteStart);
  EXPECT_TRUE(p.gus.log.empty());  // a tick never touches the card
  p.run_interrupts(3);
  EXPECT_TRUE(p.gus.log.empty());
  p.run_interrupts(1);  // the ramp-down pass
  EXPECT_NE(std::find(p.gus.log.begin(), p.gus.log.end(), "w8 RampControl=40"), p.gus.log.end());
  // 0114 is 276, the pitch for period 428. It must not appear until the ramp-down pass has run.
  EXPECT_EQ(std::find(p.gus.log.begin(), p.gus.log.end(), "w16 FrequencyControl=0114"),
            p.gus.log.end());
  p.run_interrupts(1);  // the voice update pass: pitch 276 and the start
  EXPECT_NE(std::find(p.gus.log.begin(), p.gus.log.end(), "w16 FrequencyControl=0114"),
            p.gus.log.end());
  EXPECT_EQ(p.player.state.channels[0].trigger, ChannelState::Trigger::None);
}

TEST(ReplayClock, ANewTempoKeepsThePhase) {
  ClockedPlayer p;
  start_replay(p.player);
  p.run_interrupts(21);  // the first tick
  // Tempo 32 gives 12 ticks a second, 83.33 interrupts apart. The fraction carries over from tick
  // to tick, so gaps of 83 and 84 mix.
  p.player.state.tempo_step = tempo_step_of_rate(tick_rate_of_tempo(32));
  const auto ticks = p.run_interrupts(400);
  ASSERT_GE(ticks.size(), 4u);
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    const auto gap = ticks[i] - ticks[i - 1];
    EXPECT_TRUE(gap == 83 || gap == 84) << gap;
  }
}

TEST(ReplayClock, HandsEvery55thInterruptToThePreviousHandler) {
  ClockedPlayer p;
  TimerHandler* system = p.timer.timer_vector();
  start_replay(p.player);
  EXPECT_EQ(p.player.state.previous_timer_handler, system);
  EXPECT_EQ(p.timer.timer_vector(), &p.player.interrupt_handler);
  const std::uint64_t before = p.timer.system_service_calls();
  // 55 x 1193 = 65615 timer counts, close to the 65536 of the system's own interrupt, so the
  // system clock keeps nearly its usual speed. Running 54 and then 1 shows that the call comes on
  // the 55th and not before.
  for (int round = 1; round <= 4; ++round) {
    p.run_interrupts(54);
    EXPECT_EQ(p.timer.system_service_calls(), before + round - 1);
    p.run_interrupts(1);
    EXPECT_EQ(p.timer.system_service_calls(), before + round);
  }
  EXPECT_EQ(p.timer.end_of_interrupts(), 220u);  // every interrupt acknowledged
}

TEST(ReplayClock, PassesRunFourAndFiveInterruptsAfterATick) {
  ClockedPlayer p;
  start_replay(p.player);
  std::vector<std::uint16_t> counts;
  // counts[i] is the state after interrupt i + 1, so counts[20] belongs to the 21st.
  for (int i = 0; i < 26; ++i) {
    p.run_interrupts(1);
    counts.push_back(p.player.state.ms_since_tick);
  }
  // 21, 22, ... 40 from the start of 20; then the tick resets the count.
  EXPECT_EQ(counts[19], 40);
  EXPECT_EQ(counts[20], 0);
  EXPECT_EQ(counts[24], 4);
  EXPECT_EQ(counts[25], 5);
}

TEST(ReplayClock, StopRestoresTheTimerAndStopsAllTwentyVoices) {
  ClockedPlayer p;
  TimerHandler* system = p.timer.timer_vector();
  start_replay(p.player);
  p.run_interrupts(100);
  p.gus.log.clear();
  stop_replay(p.player);
  EXPECT_EQ(p.timer.divisor(), 65536u);
  EXPECT_EQ(p.timer.timer_vector(), system);

  // The whole log is compared, so the order counts too: the mix register first, then the voices
  // from 19 down to 0, including those the four channels do not use.
  std::vector<std::string> expected = {"mix 03"};
  for (int v = 19; v >= 0; --v) {
    expected.push_back("voice " + std::to_string(v));
    expected.push_back("w8 VoiceControl=03");
    expected.push_back("w8 RampControl=03");
  }
  EXPECT_EQ(p.gus.log, expected);
  const std::uint64_t calls = p.timer.system_service_calls();
  p.clock.advance_to({11, 10});  // one more second: the system's own 18.2 Hz again
  EXPECT_EQ(p.timer.system_service_calls(), calls + 18);
}

TEST(ReplayClock, StartTurnsTheOutputOnAndClearsTheUsedChannels) {
  ClockedPlayer p;
  // Old values go into all channels, so that those start_replay clears can be told from those it
  // leaves.
  for (auto& c : p.player.state.channels) {
    c.frequency = 500;
    c.volume = 40;
  }
  start_replay(p.player);
  EXPECT_EQ(p.gus.log, std::vector<std::string>{"mix 01"});
  EXPECT_EQ(p.player.state.channels[3].frequency, 0);
  EXPECT_EQ(p.player.state.channels[3].volume, 0);
  EXPECT_EQ(p.player.state.channels[4].frequency, 500);  // beyond channel_count
  EXPECT_EQ(p.player.state.tempo_step, 0x0CCC'CCCCu);
}

TEST(ReplayClock, WithoutAModuleTheClockRunsButNothingReachesTheCard) {
  ClockedPlayer p;
  p.player.state.pattern_memory = nullptr;
  p.player.state.load_status = load_result::OpenFailed;
  start_replay(p.player);
  p.gus.log.clear();
  p.run_interrupts(300);
  EXPECT_TRUE(p.gus.log.empty());
  // 300 / 55 is 5 with 25 left over: the previous handler is still served when there is nothing to
  // play.
  EXPECT_EQ(p.timer.system_service_calls(), 5u);
}

}  // namespace
}  // namespace mode13
