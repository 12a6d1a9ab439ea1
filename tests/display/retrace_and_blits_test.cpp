/*
 * Checks the retrace wait, the copy of the back buffer to the screen and the palette access
 * against a simulated machine. Time is the machine's own clock, which moves on when the retrace
 * status is read, so the waits can be checked to the exact dot and by the number of reads. The
 * drawing test writes to the back buffer and sees the result on the screen only after presenting
 * it.
 */
#include <gtest/gtest.h>

#include <array>

#include "display/frame_buffers.h"
#include "display/palette.h"
#include "platform/machine.h"

namespace mode13 {
namespace {

// gtest builds a new fixture for each test, so clock, palette and buffers carry nothing over from
// one to the next.
struct DisplayTest : ::testing::Test {
  Machine machine{MachineConfig{}};
  FrameBuffers buffers;
};

TEST_F(DisplayTest, WaitRetraceReturnsAtTheNextRetraceFromAnyStartingTime) {
  // Starting before, inside and right after a retrace pulse, each wait ends at the start of the
  // next retrace: the pulse in progress is let go.
  const std::int64_t starts[] = {
      0, 1, 359'199, 359'200, 359'201, 359'200 + 1599, 359'200 + 1600, 2 * 359'200 - 1};
  for (const std::int64_t dot : starts) {
    // Each start needs its own machine, since the wait before it has already moved the clock past
    // the later starting times.
    Machine m{MachineConfig{}};
    m.clock.advance_to({dot, MachineClock::DotClock});
    const std::uint64_t before = m.clock.retraces_begun();
    const bool inside = m.clock.retrace_active();
    wait_retrace(m.vga);
    EXPECT_EQ(m.clock.retraces_begun(), before + 1)
        << "from dot " << dot << (inside ? " (in retrace)" : "");
    // The read that saw the pulse begin moved time on to the pulse's end.
    EXPECT_EQ(m.clock.now(),
              (Instant{static_cast<std::int64_t>(before + 1) * MachineClock::DotsPerFrame +
                           MachineClock::RetraceDots,
                       MachineClock::DotClock}));
  }
}

TEST_F(DisplayTest, TwoWaitsLieOneFrameApartAndWaitFramesOneIsOneWait) {
  wait_retrace(machine.vga);
  // The first wait starts at time zero, later ones at the end of a pulse, so their read counts may
  // differ. Only waits that follow another wait are compared, here and on the second machine.
  const std::uint64_t reads = machine.vga.retrace_status_reads();
  wait_frames(machine.vga, 1);
  EXPECT_EQ(machine.clock.retraces_begun(), 2u);
  const std::uint64_t one_wait = machine.vga.retrace_status_reads() - reads;
  Machine other{MachineConfig{}};
  wait_retrace(other.vga);
  const std::uint64_t before = other.vga.retrace_status_reads();
  wait_retrace(other.vga);
  EXPECT_EQ(other.vga.retrace_status_reads() - before, one_wait);
  wait_frames(machine.vga, 200);
  EXPECT_EQ(machine.clock.retraces_begun(), 202u);
}

TEST_F(DisplayTest, PresentCopiesTheBackBufferAndClearShowsEntryZero) {
  buffers.back_buffer[0] = 9;
  // The first and last of the 64000 bytes show that the copy covers the whole screen.
  buffers.back_buffer[63999] = 200;
  present_back_buffer(buffers, machine.vga);
  EXPECT_EQ(machine.vga.screen()[0], 9);
  EXPECT_EQ(machine.vga.screen()[63999], 200);
  clear_back_buffer(buffers);
  // Clearing changes the back buffer, so it must be presented again before the screen can show
  // zeros.
  present_back_buffer(buffers, machine.vga);
  for (const std::uint8_t p : machine.vga.screen()) ASSERT_EQ(p, 0);
}

TEST_F(DisplayTest, TextColoursReadBackAndLeaveOtherEntries) {
  std::array<std::uint8_t, 768> all{};
  // Values stay within the palette's 0 to 63 and vary, so a stray write to another entry is likely
  // to show.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i % 64);
  write_palette_entries(machine.vga, 0, 256, all.data());
  set_text_colours(machine.vga);
  std::array<std::uint8_t, 6> back{};
  read_palette_entries(machine.vga, 254, 2, back.data());
  EXPECT_EQ(back, (std::array<std::uint8_t, 6>{32, 32, 32, 63, 63, 63}));
  // Entries 254 and 255 are the text colours, so the first 254 * 3 bytes must be as written.
  for (int i = 0; i < 254 * 3; ++i) ASSERT_EQ(machine.vga.palette()[i], all[i]);
}

}  // namespace
}  // namespace mode13
