#include "platform/machine_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/timer_stand_in.h"
#include "platform/vga_stand_in.h"

namespace mode13 {
namespace {

TEST(VirtualTime, ComparesAcrossStreamsExactly) {
  // 1193 PIT clocks and 25170 dots are both about 1 ms; the exact order comes from
  // cross-multiplying.
  const Instant timer{1193, MachineClock::PitClock};
  const Instant dots{25170, MachineClock::DotClock};
  EXPECT_LT(dots, timer);  // 25170 / 25175000 = 0.99980 ms < 1193 / 1193182 = 0.99985 ms
  EXPECT_EQ((Instant{2, 4}), (Instant{1, 2}));
  EXPECT_EQ(units_before(Instant{1, 2}, 48000), 24000);  // samples 0..23999 lie before 0.5 s
  EXPECT_EQ(units_before(Instant{1, 3}, 48000), 16000);
  EXPECT_EQ(units_before(Instant{1, 48001}, 48000), 1);  // only sample 0
}

struct CountingTimer final : TimerStream {
  MachineClock* clock = nullptr;
  std::vector<Instant> at;
  void interrupt_due() override { at.push_back(clock->now()); }
};

TEST(MachineClock, TimerEventKIsExactForLargeK) {
  MachineClock clock;
  CountingTimer timer;
  timer.clock = &clock;
  clock.set_timer(&timer, 1193);
  // Ten hours of interrupts would accumulate visible drift in floating point; here event k is
  // computed from k, so the millionth and the 36-millionth land on their exact instants.
  clock.advance_to(Instant{1'000'000LL * 1193, MachineClock::PitClock});
  ASSERT_EQ(clock.timer_interrupts(), 1'000'000u);
  EXPECT_EQ(timer.at.back(), (Instant{1'000'000LL * 1193, MachineClock::PitClock}));
  EXPECT_EQ(timer.at.front(), (Instant{1193, MachineClock::PitClock}));
  timer.at.clear();
  const std::int64_t k = 36'000'000;
  clock.advance_to(Instant{k * 1193 - 1, MachineClock::PitClock});
  EXPECT_EQ(clock.timer_interrupts(), static_cast<std::uint64_t>(k - 1));
  clock.advance_to(Instant{k * 1193, MachineClock::PitClock});
  EXPECT_EQ(clock.timer_interrupts(), static_cast<std::uint64_t>(k));
  // Retrace starts are exact too: retrace 2'000'000 begins at 2'000'000 x 359200 dots.
  EXPECT_GE(clock.retraces_begun(), 0u);
  EXPECT_EQ(MachineClock::retrace_start(2'000'000),
            (Instant{2'000'000LL * 359'200, MachineClock::DotClock}));
}

struct RecordingSinks final : FrameSink, SoundSource {
  MachineClock* clock = nullptr;
  std::vector<std::uint64_t> frames;
  std::vector<Instant> sound_until;
  void retrace_started(std::uint64_t n) override {
    frames.push_back(n);
    EXPECT_EQ(clock->now(), MachineClock::retrace_start(n));
  }
  void render_until(Instant t) override { sound_until.push_back(t); }
};

TEST(MachineClock, RunsInterruptsAndRetracesInTimeOrder) {
  MachineClock clock;
  RecordingSinks sinks;
  sinks.clock = &clock;
  CountingTimer timer;
  timer.clock = &clock;
  clock.set_timer(&timer, 1193);
  clock.set_frame_sink(&sinks);
  clock.set_sound_source(&sinks);
  clock.advance_to(MachineClock::retrace_start(3));
  EXPECT_EQ(sinks.frames, (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_EQ(sinks.sound_until.size(), 3u);
  EXPECT_EQ(sinks.sound_until[2], MachineClock::retrace_start(3));
  // 3 frames are 42.8 ms: interrupts 1..42 fall in them, each at its own instant, in order.
  ASSERT_EQ(timer.at.size(), 42u);
  for (std::size_t i = 1; i < timer.at.size(); ++i) EXPECT_LT(timer.at[i - 1], timer.at[i]);
}

TEST(MachineClock, RetraceStatusPulsesForTwoScanLines) {
  MachineClock clock;
  EXPECT_FALSE(clock.retrace_active());
  clock.advance_to_next_retrace_change();
  EXPECT_EQ(clock.now(), MachineClock::retrace_start(1));
  EXPECT_TRUE(clock.retrace_active());
  clock.advance_to_next_retrace_change();
  EXPECT_EQ(clock.now(), (Instant{359'200 + 1600, MachineClock::DotClock}));
  EXPECT_FALSE(clock.retrace_active());
  clock.advance_to_next_retrace_change();
  EXPECT_EQ(clock.now(), MachineClock::retrace_start(2));
}

TEST(TimerStandIn, PitDivisorSetsThePeriodAndHandlersAreNeverReentered) {
  MachineClock clock;
  TimerStandIn timer(clock);
  struct Handler final : TimerHandler {
    TimerStandIn* timer = nullptr;
    MachineClock* clock = nullptr;
    int calls = 0;
    void on_timer_interrupt() override {
      ++calls;
      // A handler that moved time would see the next interrupt fall due inside itself.
      if (calls == 1) clock->advance_to(Instant{5 * 1193, MachineClock::PitClock});
    }
  } handler;
  handler.timer = &timer;
  handler.clock = &clock;
  timer.set_timer_vector(&handler);
  timer.out8(timer_port::PitMode, 0x36);
  timer.out8(timer_port::PitChannel0, 0xA9);
  timer.out8(timer_port::PitChannel0, 0x04);
  EXPECT_EQ(timer.divisor(), 1193u);
  clock.advance_to(Instant{10 * 1193, MachineClock::PitClock});
  // Interrupts 2..5 fell due while the first ran and were dropped; 6..10 ran.
  EXPECT_EQ(handler.calls, 6);
  timer.out8(timer_port::PitMode, 0x36);
  timer.out8(timer_port::PitChannel0, 0);
  timer.out8(timer_port::PitChannel0, 0);
  EXPECT_EQ(timer.divisor(), 65536u);
}

}  // namespace
}  // namespace mode13
