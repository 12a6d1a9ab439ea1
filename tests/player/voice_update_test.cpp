/*
 * Checks, register access by register access, what the player's fade pass and voice update pass
 * send to the card. Most tests fill in a channel's state by hand and run the passes; one plays
 * pattern rows through row_tick first. The recorded log is cut into one entry per voice selection
 * and compared with lists built in the recorder's own line format. With four channels
 * ramp_down_pass gives entries 0 to 3, and voice_update_pass gives eight: four that prepare the
 * voices, then four that start the notes. The log keeps growing until it is cleared, so the same
 * voice's update is at index 0 or 4 depending on whether the fade is still in it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gf1_registers.h"
#include "player_fixture.h"

namespace mode13 {
namespace {

using testing::PlayerFixture;
using Lines = std::vector<std::string>;

// The text has to match the recorder's "w16 Name=XXXX" exactly. Pass only registers that have a
// name: the recorder falls back to hex for the others, this helper does not.
std::string w16(int reg, unsigned value) {
  char s[48];
  std::snprintf(s, sizeof s, "w16 %s=%04X", gf1::register_name(static_cast<std::uint8_t>(reg)),
                value);
  return s;
}
std::string w8(int reg, unsigned value) {
  char s[48];
  std::snprintf(s, sizeof s, "w8 %s=%02X", gf1::register_name(static_cast<std::uint8_t>(reg)),
                value);
  return s;
}
// The low half goes to the register after the high one, so 0x0A stands for the pair 0x0A and 0x0B.
// The order of the two writes is part of what the tests compare.
void add_address(Lines& l, int high_reg, std::uint32_t a) {
  l.push_back(w16(high_reg, gf1::address_high(a)));
  l.push_back(w16(high_reg + 1, gf1::address_low(a)));
}

// Capped at the list's size, so a log that is too short fails the comparison instead of reading
// past its end.
Lines first_lines(const Lines& l, std::size_t n) {
  return Lines(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(std::min(n, l.size())));
}

// The log cut at each voice selection: one entry per "voice n" with the lines after it.
std::vector<Lines> by_voice(const Lines& log) {
  std::vector<Lines> parts;
  for (const auto& line : log) {
    // Matches only at the start of the line. Lines before the first voice selection belong to no
    // voice and are dropped.
    if (line.rfind("voice ", 0) == 0) parts.emplace_back();
    if (!parts.empty()) parts.back().push_back(line);
  }
  return parts;
}

// Channel 0 starts a note of sample 2 (after sample 1) at 0x2000 with a loop; the others idle.
void note_start_with_new_sample(PlayerFixture& f) {
  ChannelState& c = f.channel(0);
  c.trigger = ChannelState::Trigger::NoteStart;
  c.sample = 2;
  c.previous_sample = 1;
  c.previous_volume = 40;
  c.volume = 50;
  c.voice_start = 0x12345;
  c.play_end = 1000;
  c.loop_start = 100;
  c.voice_mode = gf1::control::Loop;
  c.frequency = 276;
}

TEST(VoiceUpdate, NoteStartWithANewSample) {
  PlayerFixture f;
  note_start_with_new_sample(f);
  ramp_down_pass(f.player);
  const auto ramp = by_voice(f.gus.log);
  ASSERT_EQ(ramp.size(), 4u);
  EXPECT_EQ(ramp[0], (Lines{"voice 0", "w8 RampControl=03", "w16 RampStart=4E20", w16(0x08, 0xD550),
                            "w8 RampControl=40"}));
  EXPECT_EQ(ramp[1], Lines{"voice 1"});
  // The fade leaves the voice silent, so the update below ramps up from 0x4E20, the level of
  // volume 0, and not from volume 40's 0xD550.
  EXPECT_EQ(f.channel(0).previous_volume, 0);

  f.gus.log.clear();
  voice_update_pass(f.player);
  const auto update = by_voice(f.gus.log);
  ASSERT_EQ(update.size(), 8u);
  // The voice is stopped before its position and loop are moved, and stays stopped (VoiceControl
  // 3) through this first round; entry 4 starts it with the loop bit, 08.
  Lines first = {"voice 0", "w8 VoiceControl=03", "delay"};
  add_address(first, 0x0A, 0x12345);
  first.push_back("delay");
  add_address(first, 0x04, 0x12345 + 1000);
  add_address(first, 0x02, 0x12345 + 100);
  for (const auto& line : {w8(0x00, 3), w8(0x0D, 3), w16(0x07, 0x4E20), w16(0x08, 0xD9D0),
                           w8(0x0D, 0x00), w16(0x01, 276)}) {
    first.push_back(line);
  }
  EXPECT_EQ(update[0], first);
  EXPECT_EQ(update[4], (Lines{"voice 0", "w8 VoiceControl=08", "delay"}));
  EXPECT_EQ(f.channel(0).trigger, ChannelState::Trigger::None);
  EXPECT_EQ(f.channel(0).sample_offset, 0);
}

// What counts is loop_sample, not previous_sample: the latter equals the new sample in all three
// cases, yet two of them must write the loop.
TEST(VoiceUpdate, NoteStartWithTheSameSampleRewritesTheLoopOnlyIfTheRegistersHoldAnothers) {
  struct Case {
    const char* what;
    std::uint16_t loop_sample;  // whose loop the voice's registers hold
    bool rewrites;
  };
  for (const Case c :
       {Case{"the sample's own loop: kept", 2, false},
        Case{"another sample's loop: rewritten", 1, true}, Case{"no loop yet: written", 0, true}}) {
    PlayerFixture f;
    note_start_with_new_sample(f);
    f.channel(0).previous_sample = 2;
    f.channel(0).loop_sample = c.loop_sample;
    // The offset moves only the starting position, to 0x12445; the loop bounds are still counted
    // from voice_start.
    f.channel(0).sample_offset = 0x100;
    voice_update_pass(f.player);
    Lines expected = {"voice 0", "w8 VoiceControl=03", "delay"};
    add_address(expected, 0x0A, 0x12345 + 0x100);
    expected.push_back("delay");
    if (c.rewrites) {
      add_address(expected, 0x04, 0x12345 + 1000);
      add_address(expected, 0x02, 0x12345 + 100);
      expected.push_back(w8(0x00, 3));
    }
    // No fade pass ran here, so the ramp starts at the previous volume's level, 0xD550 for 40.
    for (const auto& line :
         {w8(0x0D, 3), w16(0x07, 0xD550), w16(0x08, 0xD9D0), w8(0x0D, 0x00), w16(0x01, 276)}) {
      expected.push_back(line);
    }
    EXPECT_EQ(by_voice(f.gus.log)[0], expected) << c.what;
    EXPECT_EQ(f.channel(0).loop_sample, 2) << c.what;
  }
}

TEST(VoiceUpdate, ANoteAfterASampleNamedUnderANoteDelayThatNeverCameGetsItsOwnLoop) {
  // Row 0 plays sample 1; row 1 names sample 2 with a note delayed beyond the row (ED with 15 at
  // speed 6), so no note starts and the voice keeps sample 1's loop; row 2 plays sample 2, whose
  // previous sample is then sample 2 as well.
  PlayerFixture f;
  f.set_cell(0, 0, 0, 1, 428);
  f.set_cell(0, 1, 0, 2, 428, 0xE, 0xDF);
  f.set_cell(0, 2, 0, 2, 428);
  const auto loop_writes = [&] {
    Lines got;
    const auto parts = by_voice(f.gus.log);
    // Entries 0 to 3 are the fade pass, so entry 4 is voice 0 in the update.
    for (const auto& line : parts.at(4)) {
      if (line.find("Loop") != std::string::npos) got.push_back(line);
    }
    return got;
  };
  // Entry 1 stays empty: the row whose note never starts must leave the loop registers alone.
  Lines expected[3];
  for (const std::uint32_t start : {0x1000u, 0x2000u}) {
    Lines& l = expected[start == 0x1000 ? 0 : 2];
    add_address(l, 0x04, start + 2000);
    add_address(l, 0x02, start);
  }
  for (int row = 0; row < 3; ++row) {
    f.gus.log.clear();
    row_tick(f.player);
    ramp_down_pass(f.player);
    voice_update_pass(f.player);
    EXPECT_EQ(loop_writes(), expected[row]) << "row " << row;
  }
}

TEST(VoiceUpdate, AnIdleVoiceGetsItsVolumeAndPitchRewrittenOnEveryPass) {
  PlayerFixture f;
  ChannelState& c = f.channel(1);
  c.volume = c.previous_volume = 30;
  c.frequency = 500;
  // The second pass sees an unchanged state and must still write the same lines.
  for (int pass = 0; pass < 2; ++pass) {
    f.gus.log.clear();
    ramp_down_pass(f.player);
    voice_update_pass(f.player);
    const auto parts = by_voice(f.gus.log);
    EXPECT_EQ(parts[1], Lines{"voice 1"});  // no fade
    EXPECT_EQ(parts[5], (Lines{"voice 1", "w8 RampControl=03", w16(0x09, 0xD0C0), w16(0x01, 500)}));
    EXPECT_EQ(parts[9], Lines{"voice 1"});
  }
}

TEST(VoiceUpdate, VolumeLevelsAndRamps) {
  struct Case {
    const char* what;
    std::uint16_t channels, previous, volume;
    Lines lines;  // after RampControl 3
  };
  // A ramp's bounds are written lower level first in both directions; only RampControl tells them
  // apart, 0x40 for down and 0x00 for up. Volumes 10 and 40 give 0xBB50 and 0xD550 either way.
  // Levels that share their high byte get no ramp, just a direct write to the current volume.
  const Case cases[] = {
      {"silence set directly", 4, 0, 0, {w16(0x09, 0x4E20)}},
      {"63 at 8 channels", 8, 63, 63, {w16(0x09, 0xD1A0)}},
      {"63 at 6 channels", 6, 63, 63, {w16(0x09, 0xD890)}},
      {"same high byte: set directly", 4, 29, 30, {w16(0x09, 0xD0C0)}},
      {"down", 4, 40, 10, {w16(0x07, 0xBB50), w16(0x08, 0xD550), w8(0x0D, 0x40)}},
      {"up", 4, 10, 40, {w16(0x07, 0xBB50), w16(0x08, 0xD550), w8(0x0D, 0x00)}},
  };
  for (const Case& c : cases) {
    PlayerFixture f(c.channels);
    f.channel(0).previous_volume = c.previous;
    f.channel(0).volume = c.volume;
    voice_update_pass(f.player);
    Lines expected = {"voice 0", "w8 RampControl=03"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    // The channel's frequency was never set, so the pitch write that ends the entry is 0.
    expected.push_back(w16(0x01, 0));
    EXPECT_EQ(by_voice(f.gus.log)[0], expected) << c.what;
  }
}

TEST(VoiceUpdate, ASilentNoteStartRampsNothing) {
  PlayerFixture f;
  note_start_with_new_sample(f);
  f.channel(0).previous_volume = 0;
  f.channel(0).volume = 0;
  ramp_down_pass(f.player);
  voice_update_pass(f.player);
  const Lines first = by_voice(f.gus.log)[4];
  // The last line is the pitch, so the volume write is the one before it: a direct set to silence,
  // with no ramp.
  EXPECT_EQ(first[first.size() - 2], w16(0x09, 0x4E20));
}

// A note of sample 2 at 0x2000 after sample 1 at 0x1000: the voice carries on from where the old
// sample played, clamped to the new one, unless there is nothing to carry on from (no old sample,
// or a new one of no length), when it waits stopped.
TEST(VoiceUpdate, SampleSwapCarriesThePositionClampedToTheNewSampleOrWaitsStopped) {
  struct Case {
    const char* what;
    std::uint16_t previous_sample, play_end, voice_mode;
    std::uint16_t sample_offset;
    bool carries;                // reads the old position back
    std::uint32_t playing;       // the voice's position in the old sample, from its start
    std::uint32_t new_position;  // from the new sample's start
  };
  using gf1::control::Loop, gf1::control::PlayOnce;
  // A position past the end is clamped to the last byte, play_end - 1: 5000 becomes 2999. With a
  // row offset the old position is still read back, but 0x200 is used.
  const Case cases[] = {
      {"inside", 1, 3000, PlayOnce, 0, true, 1234, 1234},
      {"past the new end", 1, 3000, PlayOnce, 0, true, 5000, 2999},
      {"an offset of the row wins", 1, 3000, PlayOnce, 0x200, true, 1234, 0x200},
      {"no old sample", 0, 3000, Loop, 0, false, 0, 0},
      {"a new sample of no length", 1, 0, Loop, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    ChannelState& ch = f.channel(0);
    ch.trigger = ChannelState::Trigger::SampleChanged;
    ch.previous_sample = c.previous_sample;  // sample 1 is at 0x1000
    ch.sample = 2;
    ch.voice_start = 0x2000;
    ch.play_end = c.play_end;
    ch.loop_start = 0;
    ch.voice_mode = c.voice_mode;
    ch.sample_offset = c.sample_offset;
    const std::uint32_t at = 0x1000 + c.playing;
    f.gus.read16_values[0x8A] = gf1::address_high(at);
    // The low nine bits are set as a position between two bytes would have them; they must not
    // change the whole-byte result.
    f.gus.read16_values[0x8B] = static_cast<std::uint16_t>(gf1::address_low(at) | 0x1FF);
    voice_update_pass(f.player);
    Lines expected = {"voice 0"};
    if (c.carries) expected.insert(expected.end(), {"r16 PositionHigh", "r16 PositionLow"});
    add_address(expected, 0x0A, 0x2000 + c.new_position);
    expected.push_back("delay");
    add_address(expected, 0x04, 0x2000 + c.play_end);
    add_address(expected, 0x02, 0x2000);
    // A voice that carries on is set running at once in its play mode, here 0, followed by a
    // delay. One that waits gets the stop value 3 even though its mode is Loop.
    if (c.carries) {
      expected.push_back(w8(0x00, 0));
      expected.push_back("delay");
    } else {
      expected.push_back(w8(0x00, 3));
    }
    const Lines got = by_voice(f.gus.log)[0];
    // Only the position, loop and control lines are compared; the volume and pitch lines after
    // them are left out.
    EXPECT_EQ(first_lines(got, expected.size()), expected) << c.what;
  }
}

TEST(VoiceUpdate, AnOffsetWithoutANoteFadesAndJumps) {
  PlayerFixture f;
  ChannelState& ch = f.channel(2);
  ch.sample = ch.previous_sample = 3;
  ch.voice_start = 0x3000;
  ch.sample_offset = 0x400;
  ch.volume = ch.previous_volume = 20;
  ramp_down_pass(f.player);
  // The voice selection and the four ramp writes; a voice that is not faded has the selection
  // alone.
  EXPECT_EQ(by_voice(f.gus.log)[2].size(), 5u);  // faded
  f.gus.log.clear();
  voice_update_pass(f.player);
  // The voice is never stopped and its loop is not rewritten: only the position jumps, to 0x3000 +
  // 0x400, while the fade has it silent, and then the volume ramps back up.
  Lines expected = {"voice 2"};
  add_address(expected, 0x0A, 0x3400);
  expected.push_back("delay");
  for (const auto& line :
       {w8(0x0D, 3), w16(0x07, 0x4E20), w16(0x08, 0xC7E0), w8(0x0D, 0x00), w16(0x01, 0)}) {
    expected.push_back(line);
  }
  EXPECT_EQ(by_voice(f.gus.log)[2], expected);
}

TEST(VoiceUpdate, NotesOfARowStartTogetherChannel0First) {
  PlayerFixture f;
  for (int c : {0, 2}) {
    f.channel(c).trigger = ChannelState::Trigger::NoteStart;
    f.channel(c).voice_mode = c == 0 ? gf1::control::Loop : gf1::control::PlayOnce;
  }
  voice_update_pass(f.player);
  const auto parts = by_voice(f.gus.log);
  ASSERT_EQ(parts.size(), 8u);
  // The starts come only after all four voices are prepared, so the notes begin close together.
  // Voices without a note are selected but get no write, while a play-once note still needs its
  // control write of 00.
  EXPECT_EQ(parts[4], (Lines{"voice 0", "w8 VoiceControl=08", "delay"}));
  EXPECT_EQ(parts[5], Lines{"voice 1"});
  EXPECT_EQ(parts[6], (Lines{"voice 2", "w8 VoiceControl=00", "delay"}));
  EXPECT_EQ(parts[7], Lines{"voice 3"});
}

}  // namespace
}  // namespace mode13
