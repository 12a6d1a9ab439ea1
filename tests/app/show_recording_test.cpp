#include "app/show_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/machine_state.h"
#include "app/show.h"
#include "app/show_length.h"

namespace mode13 {
namespace {

// The sound of a plain run, kept as it comes, to hold the recording against.
struct Kept final : SoundOutput {
  std::vector<std::int16_t> samples;
  void write_frames(const std::int16_t* s, std::size_t frames) override {
    samples.insert(samples.end(), s, s + 2 * frames);
  }
};

// The player as a plain run leaves it at each frame, read straight from its state.
struct PlayerAtFrame {
  std::uint16_t order_position, next_row, speed, tick_countdown;
  bool jumps;  // a channel's row has a position jump or a pattern break, which move the next order
  std::array<std::uint16_t, 4> periods;
};
struct PlainFrames final : FrameSink {
  const Show& show;
  std::vector<PlayerAtFrame> frames;
  explicit PlainFrames(const Show& s) : show(s) {}
  void retrace_started(std::uint64_t) override {
    const PlayerState& p = show.player.state;
    PlayerAtFrame f{p.order_position, p.next_row, p.speed, p.tick_countdown, false, {}};
    for (int c = 0; c < 4; ++c) {
      f.jumps |= p.channels[c].effect == 0xB || p.channels[c].effect == 0xD;
      f.periods[c] = p.channels[c].period;
    }
    frames.push_back(f);
  }
};

// One whole show recorded, with some of its frames kept whole on the side (every 97th, and each
// side of the key frames' boundaries) and every frame checked as it is read back in order.
struct Recorded {
  ShowRecording recording{ShowFrames, 48000, true};
  std::map<std::uint64_t, std::array<std::uint8_t, FrameBytes>> kept;
  std::uint64_t in_order_mismatches = 0;
  Kept sound;
  std::vector<PlayerAtFrame> plain;

  Recorded() {
    {
      Machine machine{MachineConfig{}};
      Show show(machine, ShowConfig{});
      FrameReader reader(recording);
      record_show(show, recording, [&](std::uint64_t n) {
        const auto* frame = reader.read(n);
        if (n <= ShowFrames && (!frame || *frame != machine.vga.screen())) ++in_order_mismatches;
        const std::uint64_t k = ShowRecording::KeyFrameInterval;
        if (n % 97 == 0 || n % k <= 1 || n == ShowFrames) kept[n] = machine.vga.screen();
      });
    }
    Machine machine{MachineConfig{}};
    Show show(machine, ShowConfig{});
    PlainFrames frames(show);
    machine.gus.set_output(&sound);
    machine.clock.set_frame_sink(&frames);
    run_show(show);
    machine.clock.set_frame_sink(nullptr);
    machine.gus.set_output(nullptr);
    plain = std::move(frames.frames);
  }
};

const Recorded& whole_show() {
  // Built on the first call and kept until the program ends, so the costly run is paid for once.
  static const auto r = std::make_unique<Recorded>();
  return *r;
}

TEST(ShowRecording, EveryFrameReadsBackExactlyInOrderAndInAnyOrder) {
  const Recorded& r = whole_show();
  EXPECT_EQ(r.recording.frames_recorded(), static_cast<std::uint64_t>(ShowFrames));
  EXPECT_EQ(r.in_order_mismatches, 0u);
  FrameReader reader(r.recording);
  std::uint64_t wrong = 0, checked = 0;
  // Backwards, then a jump to each from the far end: every path through the key frames.
  for (auto it = r.kept.rbegin(); it != r.kept.rend(); ++it, ++checked) {
    const auto* frame = reader.read(it->first);
    wrong += !frame || *frame != it->second;
  }
  for (const auto& [n, pixels] : r.kept) {
    ASSERT_NE(reader.read(ShowFrames), nullptr);
    const auto* frame = reader.read(n);
    wrong += !frame || *frame != pixels;
  }
  // Multiples of 97 give only about 35 of the 3466 frames; passing 200 shows that the key frame
  // neighbours were kept too.
  EXPECT_GT(checked, 200u);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(reader.read(0), nullptr);
  EXPECT_EQ(reader.read(ShowFrames + 1), nullptr);
}

TEST(ShowRecording, ACopyMadeFromTheFramesCodesReadsBackTheSameFrames) {
  const Recorded& r = whole_show();
  ShowRecording copy(ShowFrames, 48000);
  for (std::uint64_t n = 1; n <= r.recording.frames_recorded(); ++n)
    copy.add_encoded_frame(n, r.recording.frame_code(n), r.recording.palette(n));
  // Out of order, or past the end: ignored.
  copy.add_encoded_frame(5, r.recording.frame_code(5), r.recording.palette(5));
  EXPECT_EQ(copy.frames_recorded(), static_cast<std::uint64_t>(ShowFrames));
  FrameReader reader(copy);
  std::uint64_t wrong = 0;
  for (const auto& [n, pixels] : r.kept) {
    const auto* frame = reader.read(n);
    wrong +=
        !frame || *frame != pixels ||
        !std::equal(copy.palette(n).begin(), copy.palette(n).end(), r.recording.palette(n).begin());
  }
  EXPECT_EQ(wrong, 0u);
  ShowRecording partial(ShowFrames, 48000);
  partial.add_encoded_frame(2, r.recording.frame_code(2), r.recording.palette(2));
  EXPECT_EQ(partial.frames_recorded(), 0u);
}

TEST(ShowRecording, HoldsTheSoundUpToTheLastFramesInstantSampleForSample) {
  const Recorded& r = whole_show();
  const std::int64_t length = r.recording.sound_length();
  EXPECT_EQ(length, units_before(MachineClock::retrace_start(ShowFrames), 48000));
  EXPECT_EQ(r.recording.sound_recorded(), length);
  ASSERT_GE(r.sound.samples.size(), static_cast<std::size_t>(2 * length));
  std::vector<std::int16_t> back(static_cast<std::size_t>(2 * length));
  // Asks for 100 frames more than there are. The buffer has no room for them, so the copy itself
  // must stop at the end.
  EXPECT_EQ(r.recording.copy_sound(0, back.data(), static_cast<std::size_t>(length) + 100),
            static_cast<std::size_t>(length));
  EXPECT_TRUE(std::equal(back.begin(), back.end(), r.sound.samples.begin()));
  // From a frame's instant on, as a seek reads it; nothing past the end.
  const std::int64_t from = r.recording.first_sound_of(2000);
  std::int16_t piece[8];
  EXPECT_EQ(r.recording.copy_sound(from, piece, 4), 4u);
  EXPECT_TRUE(std::equal(piece, piece + 8, r.sound.samples.begin() + 2 * from));
  EXPECT_EQ(r.recording.copy_sound(length, piece, 4), 0u);
}

TEST(ShowRecording, EachFrameIsHeardFromTheRetraceBeforeItUpToItsOwn) {
  const ShowRecording recording(ShowFrames, 48000);
  for (const std::uint64_t n : {1u, 2u, 1231u, 3466u}) {
    const std::int64_t s = recording.first_sound_of(n);
    EXPECT_EQ(s, units_before(MachineClock::retrace_start(n - 1), 48000));
    // A frame's span includes its first sample and excludes the next frame's: s belongs to n, s -
    // 1 to n - 1. Frame 1 starts at 0 and has no sample before it.
    EXPECT_EQ(recording.frame_heard_at(s), n);
    if (n > 1) {
      EXPECT_EQ(recording.frame_heard_at(s - 1), n - 1);
    }
  }
  EXPECT_EQ(recording.first_sound_of(1), 0);
  EXPECT_EQ(recording.frame_heard_at(recording.sound_length() - 1),
            static_cast<std::uint64_t>(ShowFrames));
}

TEST(ShowRecording, KeepsTheWholeShowInAFractionOfItsRawSize) {
  const Recorded& r = whole_show();
  const std::size_t raw = std::size_t{ShowFrames} * FrameBytes;
  EXPECT_LT(r.recording.encoded_bytes(), raw / 8) << r.recording.encoded_bytes() << " bytes";
}

TEST(ShowRecording, EachFramesPlayerStateIsThePlainRunsAtThatFrame) {
  const Recorded& r = whole_show();
  ASSERT_EQ(r.plain.size(), static_cast<std::size_t>(ShowFrames));
  std::size_t compared = 0, rows_seen = 0;
  std::uint16_t last_row = 0xFFFF;
  for (std::uint64_t n = 1; n <= ShowFrames; ++n) {
    const PlayerAtFrame& want = r.plain[n - 1];
    const MachineSnapshot* got = r.recording.state(n);
    ASSERT_NE(got, nullptr) << n;
    const PlayerSnapshot& p = got->player;
    EXPECT_EQ(p.speed, want.speed) << n;
    EXPECT_EQ(p.tick, want.speed - want.tick_countdown) << n;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(p.channels[c].period, want.periods[c]) << n;
    if (!p.started || want.jumps) continue;
    // Without a jump the next row is the one after this one, in the entry after this one.
    EXPECT_EQ(p.row + 1, want.next_row) << n;
    EXPECT_EQ(p.order + 1, want.order_position) << n;
    ++compared;
    if (p.row != last_row) ++rows_seen;
    last_row = p.row;
  }
  EXPECT_GT(compared, static_cast<std::size_t>(ShowFrames) / 2);
  EXPECT_GT(rows_seen, 300u);  // the rows go by, a few frames each
}

TEST(ShowRecording, KeepsTheModuleAndEachFramesCardAccesses) {
  const Recorded& r = whole_show();
  const ModuleSnapshot* module = r.recording.module();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->channel_count, 4);
  EXPECT_GE(module->patterns.size(), 1024u);
  // Start-up writes the samples into the card before the first frame; the replay writes the
  // voices after every tick, so some frame of every few has accesses, all at their frame's time.
  EXPECT_GT(r.recording.card_accesses(1).size(), 1000u);
  std::size_t with_accesses = 0;
  for (std::uint64_t n = 2; n <= ShowFrames; ++n) {
    const auto accesses = r.recording.card_accesses(n);
    if (!accesses.empty()) ++with_accesses;
    for (const CardAccessRecord& a : accesses)
      EXPECT_LE(a.chip_frame, r.recording.state(n)->chip_frame) << n;
  }
  EXPECT_GT(with_accesses, static_cast<std::size_t>(ShowFrames) / 2);
  EXPECT_LT(r.recording.state_bytes(), 8u << 20);
}

TEST(ShowRecording, TheMomentARowIsReadIsTheFirstFrameThatHasItAsTheRowReadLast) {
  const Recorded& r = whole_show();
  std::map<std::pair<int, int>, std::uint64_t> first;
  for (std::uint64_t n = 1; n <= ShowFrames; ++n) {
    const PlayerSnapshot& p = r.recording.state(n)->player;
    if (p.started) first.emplace(std::pair<int, int>(p.order, p.row), n);
  }
  ASSERT_GT(first.size(), 300u);
  for (const auto& [at, n] : first) {
    const auto got = r.recording.first_frame_reading(static_cast<std::uint8_t>(at.first),
                                                     static_cast<std::uint8_t>(at.second));
    ASSERT_TRUE(got) << at.first << " " << at.second;
    EXPECT_EQ(*got, n) << "order " << at.first << " row " << at.second;
  }
  // Looked for together, a stretch of rows finds each row's moment as it does alone.
  for (const auto& [at, n] : first) {
    const auto order = static_cast<std::uint8_t>(at.first);
    const std::vector<std::uint64_t> rows = r.recording.first_frames_reading(order, 0, 63);
    for (int row = 0; row < 64; ++row) {
      const auto alone = r.recording.first_frame_reading(order, static_cast<std::uint8_t>(row));
      EXPECT_EQ(rows[static_cast<std::size_t>(row)], alone.value_or(0)) << at.first << " " << row;
    }
    break;
  }
  // An order entry past the song's end is never read.
  EXPECT_FALSE(r.recording.first_frame_reading(127, 0));
}

}  // namespace
}  // namespace mode13
