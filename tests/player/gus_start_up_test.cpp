/*
 * Checks the pitch table and the exact register traffic of gus_start_up against a recording card.
 * The card logs each access as a line of text, so comparing whole logs catches a missing, extra or
 * reordered write. The last test moves the player to another port to show that the accesses follow
 * gus_port.
 */
#include <gtest/gtest.h>

#include "platform/dos_stand_in.h"
#include "platform/machine_clock.h"
#include "platform/timer_stand_in.h"
#include "player/player.h"
#include "recording_gus.h"

namespace mode13 {
namespace {

TEST(PitchTable, HoldsTheFrequencyValueOfEachPeriod) {
  PitchTable table{};
  // With every entry filled beforehand, the zeros expected at 0 and 107 must have been written by
  // build_pitch_table.
  table.fill(0xFFFF);
  build_pitch_table(table);
  struct Case {
    std::size_t period;
    std::uint16_t value;
  };
  // 270 is one lower than a one-step rounding would give (438): the quotient is truncated first.
  for (const Case c :
       {Case{0, 0}, Case{107, 0}, Case{108, 1094}, Case{113, 1045}, Case{214, 552}, Case{270, 437},
        Case{428, 276}, Case{856, 138}, Case{907, 130}, Case{908, 130}}) {
    EXPECT_EQ(table[c.period], c.value) << "period " << c.period;
  }
}

TEST(GusStartUp, InitialisesTheCardInItsOrder) {
  testing::RecordingGus gus;
  MachineClock clock;
  TimerStandIn timer(clock);
  DosStandIn dos({});
  Player player(gus, timer, dos);
  gus_start_up(player);

  std::vector<std::string> expected = {"w8 Reset=00",
                                       "delay",
                                       "w8 Reset=01",
                                       "delay",
                                       "w8 DmaControl=00",
                                       "w8 TimerControl=00",
                                       "w8 SamplingControl=00",
                                       "w8 ActiveVoices=D3",
                                       "in 006",
                                       "r8 DmaControl",
                                       "r8 SamplingControl",
                                       "r8 IrqSource"};
  // All 32 voices are stopped, from the highest down, before the interrupt registers are read
  // again and Reset=07 is written; the volume set-up afterwards covers only voices 0 to 19, going
  // up.
  for (int v = 31; v >= 0; --v) {
    expected.push_back("voice " + std::to_string(v));
    expected.push_back("w8 VoiceControl=03");
    expected.push_back("w8 RampControl=03");
  }
  for (const char* line : {"r8 DmaControl", "r8 SamplingControl", "r8 IrqSource", "w8 Reset=07"})
    expected.emplace_back(line);
  for (int v = 0; v < 20; ++v) {
    expected.push_back("voice " + std::to_string(v));
    expected.push_back("w8 RampRate=3F");
    expected.push_back("w16 CurrentVolume=4E20");
  }
  EXPECT_EQ(gus.log, expected);
  // Start-up also has to build the player's own table; 276 is the value the table test expects for
  // 428.
  EXPECT_EQ(player.state.pitch_table[428], 276);
}

TEST(GusStartUp, AddressesTheCardAtItsPort) {
  testing::RecordingGus gus;  // listens at 0x220 only
  MachineClock clock;
  TimerStandIn timer(clock);
  DosStandIn dos({});
  Player player(gus, timer, dos);
  // Must come before gus_start_up, which takes its addresses from this field.
  player.state.gus_port = 0x240;
  gus_start_up(player);
  // An empty log would let the loop below pass without checking a single access.
  ASSERT_FALSE(gus.log.empty());
  // Nothing reached the card's registers at 0x220: every access is a foreign port.
  for (const std::string& line : gus.log) {
    EXPECT_TRUE(line.rfind("out", 0) == 0 || line.rfind("in", 0) == 0) << line;
  }
}

}  // namespace
}  // namespace mode13
