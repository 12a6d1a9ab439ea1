#include "platform/vga_stand_in.h"

#include <gtest/gtest.h>

#include <array>

namespace mode13 {
namespace {

TEST(VgaStandIn, PaletteWriteAndReadAdvanceAfterEveryThirdByte) {
  MachineClock clock;
  VgaStandIn vga(clock);
  const std::uint8_t rgb[9] = {1, 2, 3, 4, 5, 6, 70, 8, 9};  // 70 keeps only its 6 bits
  write_palette_entries(vga, 254, 3, rgb);                   // wraps from 255 to 0
  std::array<std::uint8_t, 9> back{};
  read_palette_entries(vga, 254, 3, back.data());
  EXPECT_EQ(back, (std::array<std::uint8_t, 9>{1, 2, 3, 4, 5, 6, 70 & 63, 8, 9}));
  EXPECT_EQ(vga.palette()[0], 70 & 63);
  // A new write index restarts the component count mid-entry.
  vga.out8(vga_port::DacWriteIndex, 10);
  vga.out8(vga_port::DacData, 11);
  vga.out8(vga_port::DacWriteIndex, 20);
  vga.out8(vga_port::DacData, 21);
  EXPECT_EQ(vga.palette()[30], 11);
  EXPECT_EQ(vga.palette()[60], 21);
  EXPECT_EQ(vga.palette()[61], 0);
  // A block goes on from wherever single writes left the entry.
  const std::uint8_t rest[3] = {22, 23, 24};
  vga.out8_string(vga_port::DacData, rest, 3);
  EXPECT_EQ(vga.palette()[61], 22);
  EXPECT_EQ(vga.palette()[62], 23);
  EXPECT_EQ(vga.palette()[63], 24);
}

TEST(VgaStandIn, ModeSetClearsTheFrame) {
  MachineClock clock;
  VgaStandIn vga(clock);
  vga.screen_memory()[1234] = 7;
  set_video_mode(vga, 0x13);
  EXPECT_EQ(vga.mode(), 0x13);
  EXPECT_EQ(vga.screen()[1234], 0);
  set_video_mode(vga, 0x03);
  EXPECT_EQ(vga.mode(), 0x03);
}

TEST(VgaStandIn, StatusReadsReportRetraceAndMoveTheClock) {
  MachineClock clock;
  VgaStandIn vga(clock);
  EXPECT_FALSE(vertical_retrace_active(vga));  // time 0: no retrace yet
  EXPECT_TRUE(vertical_retrace_active(vga));   // read at the start of retrace 1
  EXPECT_EQ(clock.retraces_begun(), 1u);
  EXPECT_FALSE(vertical_retrace_active(vga));
}

}  // namespace
}  // namespace mode13
