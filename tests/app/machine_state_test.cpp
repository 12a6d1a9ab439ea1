#include "app/machine_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "app/live_player.h"

namespace mode13 {
namespace {

// A module's cell: the sample's high nibble and the 12-bit period, then the sample's low nibble and
// the effect, then the parameter.
std::array<std::uint8_t, 4> cell(unsigned sample, unsigned period, unsigned effect,
                                 unsigned param) {
  return {static_cast<std::uint8_t>((sample & 0xF0) | period >> 8),
          static_cast<std::uint8_t>(period & 0xFF),
          static_cast<std::uint8_t>((sample & 0x0F) << 4 | effect),
          static_cast<std::uint8_t>(param)};
}

TEST(MachineState, APatternCellReadsAsATrackerWritesIt) {
  struct Case {
    std::array<std::uint8_t, 4> cell;
    const char* text;
  };
  const Case cases[] = {
      {cell(1, 428, 0xC, 0x24), "C-2 01 C24"},  // note, sample, effect and parameter
      {cell(0, 0, 0, 0), "--- .. ..."},         // an empty cell
      {cell(0x1F, 856, 0, 0), "C-1 1F ..."},    // the sample's high nibble from the first byte
      {cell(0, 0, 0, 0x37), "--- .. 037"},      // effect 0 with a parameter is an arpeggio
      {cell(0x10, 113, 0xF, 0x06), "B-3 10 F06"}, {cell(9, 0, 0xE, 0xC3), "--- 09 EC3"},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern_cell_text(c.cell.data()), c.text) << c.text;
}

TEST(MachineState, APatternRowIsFoundByPatternAndRowAndNotPastThePatterns) {
  ModuleSnapshot module;
  module.channel_count = 2;
  module.patterns.resize((64 + 10) * 8);  // pattern 0 whole, pattern 1 cut short after row 9
  EXPECT_EQ(pattern_row(module, 0, 0), module.patterns.data());
  EXPECT_EQ(pattern_row(module, 0, 63), module.patterns.data() + 63 * 8);
  EXPECT_EQ(pattern_row(module, 1, 9), module.patterns.data() + (64 + 9) * 8);
  EXPECT_EQ(pattern_row(module, 1, 10), nullptr);
  EXPECT_EQ(pattern_row(module, 2, 0), nullptr);
  EXPECT_EQ(pattern_row(module, 0, 64), nullptr);
  EXPECT_EQ(pattern_row(module, 0, -1), nullptr);
  module.channel_count = 0;
  EXPECT_EQ(pattern_row(module, 0, 0), nullptr);
}

TEST(MachineState, TheSoundNoteSaysWhichChannelsTheSoundLeavesOut) {
  struct Case {
    std::uint32_t wanted, playing;
    const char* note;
  };
  const Case cases[] = {
      {0, 0, ""},
      {2, 2, "sound without channel 2: not the show's sound"},
      {0b1101, 0b1101, "sound without channels 1, 3, 4: not the show's sound"},
      {0b101, 0, "making the sound without channels 1, 3 ..."},
      {1, 2, "making the sound without channel 1 ..."},
      {0, 8, "the show's sound"},
  };
  for (const Case& c : cases) EXPECT_EQ(channel_sound_note(c.wanted, c.playing), c.note) << c.note;
}

TEST(MachineState, AClickOnAChannelMutesOrUnmutesItAndWithCtrlSolosItOrPlaysAllAgain) {
  struct Case {
    std::uint32_t muted;
    int c;
    bool alone;
    std::uint32_t after;
  };
  const Case cases[] = {
      {0, 1, false, 0b0010},      {0b0010, 1, false, 0},      // mute, unmute
      {0b0101, 3, false, 0b1101}, {0, 2, true, 0b1011},       // another muted; solo
      {0b1011, 2, true, 0},       {0b1011, 0, true, 0b1110},  // solo again: all; solo another
      {0b0110, 0, true, 0b1110},                              // solo from some muted
  };
  for (const Case& c : cases)
    EXPECT_EQ(muted_after_click(c.muted, c.c, 4, c.alone), c.after)
        << c.muted << " click " << c.c << (c.alone ? " alone" : "");
}

}  // namespace
}  // namespace mode13
