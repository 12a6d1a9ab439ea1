/*
 * Builds small module files in memory, loads them through load_module and checks what ends up in
 * the player state, in pattern memory and in the card's DRAM. make_module produces the bytes and
 * FakeDos serves them, logging reads, seeks, closes and allocations so a test can also check how
 * the loader used DOS. Loader joins these to a card whose DRAM and voices can be read back; tests
 * that care about the order of register writes use RecordingGus and compare its text log. Sample
 * bytes follow a formula, so a wrong file position or DRAM address shows up as a wrong value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gus_stand_in.h"
#include "platform/machine_clock.h"
#include "platform/timer_stand_in.h"
#include "player/player.h"
#include "recording_gus.h"

namespace mode13 {
namespace {

// One in-memory file and a memory budget; it writes down every read, seek and close.
class FakeDos final : public Dos {
 public:
  std::vector<std::uint8_t> file;
  std::string path = "c:\\autoexec.old";
  // Bytes still to be handed out. mem_alloc subtracts from it and mem_free gives nothing back, so
  // a test that wants the second allocation to fail sets it just above the size of the first.
  std::uint32_t memory_budget = 1u << 20;
  std::vector<std::uint16_t> reads;
  int seeks = 0, closes = 0;
  std::vector<std::uint32_t> alloc_requests;  // paragraphs

  std::optional<FileHandle> file_create_new(const char*) override { return std::nullopt; }
  std::optional<std::uint16_t> file_write(FileHandle, const std::uint8_t*, std::uint16_t) override {
    return std::nullopt;
  }
  std::optional<FileHandle> file_open_read(const char* p) override {
    // Compares the text, not the pointer; any other name fails to open, which is how the
    // missing-file case is produced.
    if (path != p) return std::nullopt;
    offset_ = 0;
    return FileHandle{7};
  }
  std::optional<std::uint16_t> file_read(FileHandle h, std::uint8_t* destination,
                                         std::uint16_t count) override {
    EXPECT_EQ(h, 7);
    reads.push_back(count);
    // The inner min keeps the unsigned subtraction from wrapping if the offset lies past the end.
    // At the end of the file n is 0, so the caller sees a successful read of no bytes rather than
    // an error.
    const std::size_t n =
        std::min<std::size_t>(count, file.size() - std::min(offset_, file.size()));
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset_), n, destination);
    offset_ += n;
    return static_cast<std::uint16_t>(n);
  }
  bool file_seek_start(FileHandle) override {
    ++seeks;
    offset_ = 0;
    return true;
  }
  bool file_close(FileHandle) override { return ++closes, true; }
  bool file_delete(const char*) override { return false; }
  bool resize_program_block(std::uint32_t) override { return true; }
  std::uint8_t* mem_alloc(std::uint32_t paragraphs) override {
    alloc_requests.push_back(paragraphs);
    // Sizes count whole paragraphs of 16 bytes: a budget of 1023 refuses the 64 paragraphs that
    // one 1024-byte pattern needs.
    if (paragraphs * 16u > memory_budget) return nullptr;
    memory_budget -= paragraphs * 16u;
    blocks_.push_back(std::make_unique<std::uint8_t[]>(paragraphs * 16u));
    std::fill_n(blocks_.back().get(), paragraphs * 16u,
                std::uint8_t{0xAA});  // DOS memory is not cleared
    return blocks_.back().get();
  }
  // Only records the pointer; the memory stays alive in blocks_ until the FakeDos is destroyed, so
  // tests can compare freed addresses, and a second free would appear as an extra entry instead of
  // corrupting the heap.
  void mem_free(std::uint8_t* block) override { freed.push_back(block); }
  std::span<const char> environment_block() override { return {}; }
  void exit_program(std::uint8_t) override {}

  std::vector<std::uint8_t*> freed;

 private:
  std::size_t offset_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};

// The sample header fields a test may set. Length is in words in both layouts, while the loop
// fields are copied unchanged into the file, so their unit depends on the layout: words with 31
// samples, bytes with 15.
struct SampleLayout {
  std::uint16_t words = 0;
  std::uint8_t finetune = 0, volume = 64;
  std::uint16_t loop_start = 0, loop_length = 0;  // as stored
};

// A module file: header, `patterns` patterns of recognisable bytes, then each sample's bytes
// (sample k's byte i is k + 3 i).
std::vector<std::uint8_t> make_module(const char* signature, int channels,
                                      std::vector<SampleLayout> samples,
                                      std::vector<std::uint8_t> orders = {0},
                                      std::uint8_t song_length = 1) {
  // A null signature selects the 15-sample layout: 20 + 15 * 30 = 470 puts the song length at 470,
  // the orders at 472 and the patterns at 600. With 31 samples the same sum gives 950, 952 and,
  // after 128 orders and the 4 signature bytes, 1084.
  const bool long_layout = signature != nullptr;
  const int sample_slots = long_layout ? 31 : 15;
  std::vector<std::uint8_t> m(long_layout ? 1084 : 600, 0);
  // Slots the caller did not describe become default entries of zero words, which add no bytes to
  // the file.
  samples.resize(static_cast<std::size_t>(sample_slots));
  for (int k = 0; k < sample_slots; ++k) {
    std::uint8_t* h = m.data() + 20 + 30 * k;
    const SampleLayout& s = samples[static_cast<std::size_t>(k)];
    // 16-bit fields are stored high byte first.
    h[22] = static_cast<std::uint8_t>(s.words >> 8), h[23] = static_cast<std::uint8_t>(s.words);
    h[24] = s.finetune, h[25] = s.volume;
    h[26] = static_cast<std::uint8_t>(s.loop_start >> 8),
    h[27] = static_cast<std::uint8_t>(s.loop_start);
    h[28] = static_cast<std::uint8_t>(s.loop_length >> 8),
    h[29] = static_cast<std::uint8_t>(s.loop_length);
  }
  const std::size_t order_at = long_layout ? 952 : 472;
  m[order_at - 2] = song_length;
  m[order_at - 1] = 127;
  std::copy(orders.begin(), orders.end(), m.begin() + static_cast<std::ptrdiff_t>(order_at));
  if (long_layout) std::memcpy(m.data() + 1080, signature, 4);
  // The pattern count follows the highest order given, whatever song_length says. orders must not
  // be empty, because the result of max_element is dereferenced, and has room for 128 entries.
  const int patterns = 1 + *std::max_element(orders.begin(), orders.end());
  for (int i = 0; i < patterns * 256 * channels; ++i)
    m.push_back(static_cast<std::uint8_t>(i * 7 + i / 65536));
  // Each sample's full stated length is written, even beyond what the loader keeps, so the next
  // sample's place in the file depends on the loader skipping the right number of bytes.
  for (int k = 0; k < sample_slots; ++k) {
    for (int i = 0; i < 2 * samples[static_cast<std::size_t>(k)].words; ++i) {
      m.push_back(static_cast<std::uint8_t>(k + 1 + 3 * i));
    }
  }
  return m;
}

// Same formula as make_module, with the sample number counted from 1: byte 9 of sample 3 is 3 + 27
// = 30. Values wrap modulo 256.
constexpr std::uint8_t sample_byte(int number, int i) {
  return static_cast<std::uint8_t>(number + 3 * i);
}

// The loader against a real card, so the DRAM can be read back.
struct Loader {
  // Members are initialised in the order they are declared, so clock must stay above gus and
  // timer, and player must stay last because it is built from the other three.
  Loader() : gus(clock, 0x220, 48000), timer(clock), player(gus, timer, dos) {}
  std::uint16_t load(std::vector<std::uint8_t> file) {
    dos.file = std::move(file);
    return load_module(player, dos.path.c_str());
  }
  // Takes sample numbers from 1, as module files count them; the table itself starts at 0.
  const SampleEntry& sample(int number) const {
    return player.state.sample_table[static_cast<std::size_t>(number - 1)];
  }

  MachineClock clock;
  GusStandIn gus;
  TimerStandIn timer;
  FakeDos dos;
  Player player;
};

// With no samples in the file, the log must hold the pan writes and nothing else, so this also
// shows that an empty sample causes no DRAM traffic.
TEST(ModuleLoader, SixChannelsWithTheirPans) {
  testing::RecordingGus gus;
  MachineClock clock;
  TimerStandIn timer(clock);
  FakeDos dos;
  Player player(gus, timer, dos);
  dos.file = make_module("6CHN", 6, {});
  EXPECT_EQ(load_module(player, dos.path.c_str()), 0);
  EXPECT_EQ(player.state.channel_count, 6);
  EXPECT_EQ(player.state.channel_volume_scale, 48);
  EXPECT_EQ(player.state.has_31_samples, 1);
  EXPECT_EQ(player.state.pattern_memory_bytes, 6u * 256);
  const std::vector<std::string> pans = {
      "voice 0", "w8 PanPosition=06", "voice 1", "w8 PanPosition=06",
      "voice 2", "w8 PanPosition=09", "voice 3", "w8 PanPosition=09",
      "voice 4", "w8 PanPosition=09", "voice 5", "w8 PanPosition=06"};
  EXPECT_EQ(gus.log, pans);
  EXPECT_EQ(dos.closes, 1);
}

// The scale falls as channels are added: 64 for 4, 48 for 6, 32 for 8. Zero seeks means that a
// recognised signature lets the loader go straight on from the 1084 header bytes.
TEST(ModuleLoader, SignaturesChooseChannelsAndVolumeScale) {
  struct Case {
    const char* signature;
    std::uint16_t channels, scale;
  };
  for (const Case c :
       {Case{"M.K.", 4, 64}, Case{"FLT4", 4, 64}, Case{"8CHN", 8, 32}, Case{"OCTA", 8, 32}}) {
    Loader l;
    l.load(make_module(c.signature, c.channels, {}));
    EXPECT_EQ(l.player.state.channel_count, c.channels) << c.signature;
    EXPECT_EQ(l.player.state.channel_volume_scale, c.scale) << c.signature;
    EXPECT_EQ(l.dos.seeks, 0);
  }
}

TEST(ModuleLoader, LowerCaseSignatureIsReadAsTheFifteenSampleLayout) {
  Loader l;
  // Written as the 15-sample layout, then "m.k." put where a signature would be: it matches
  // nothing.
  auto file = make_module(nullptr, 4, {SampleLayout{100, 0, 40, 10, 20}}, {0, 1}, 2);
  file.resize(std::max<std::size_t>(file.size(), 1084));
  std::memcpy(file.data() + 1080, "m.k.", 4);
  l.load(file);
  EXPECT_EQ(l.player.state.has_31_samples, 0);
  // The loader first reads 1084 bytes to look for a signature, finds none it knows, rewinds and
  // reads the 600-byte header instead. Without the rewind the patterns would start at file offset
  // 1084, where the byte is 60, not the 0 found at 600.
  EXPECT_EQ(l.dos.seeks, 1);
  ASSERT_GE(l.dos.reads.size(), 2u);
  EXPECT_EQ(l.dos.reads[0], 1084);
  EXPECT_EQ(l.dos.reads[1], 600);
  EXPECT_EQ(l.player.state.song_length, 2);
  EXPECT_EQ(l.player.state.order_list[1], 1);
  EXPECT_EQ(l.player.state.channel_count, 4);
  EXPECT_EQ(l.player.state.pattern_memory[0], file[600]);  // patterns start at 600
  // Stored loop fields are bytes in this layout.
  EXPECT_EQ(l.sample(1).sample_loop_start, 10);
  EXPECT_EQ(l.sample(1).sample_loop_length, 20);
  EXPECT_EQ(l.sample(1).sample_volume, 40);
  // The short layout has 15 samples, so entry 16 has to be emptied rather than filled from pattern
  // bytes caught by the first read.
  EXPECT_EQ(l.sample(16).sample_length, 0);
}

// The song plays one order, yet entry 127 names pattern 9, so ten patterns must be loaded. That is
// 10 * 1024 = 10240 bytes, or 640 paragraphs; stopping at the song length would leave the sample
// data misplaced.
TEST(ModuleLoader, PatternCountComesFromAllOrderEntries) {
  Loader l;
  std::vector<std::uint8_t> orders(128, 0);
  orders[3] = 4;
  orders[127] = 9;
  l.load(make_module("M.K.", 4, {}, orders, 1));
  EXPECT_EQ(l.player.state.pattern_memory_bytes, 10u * 1024);
  EXPECT_EQ(l.dos.alloc_requests[0], 640u);
}

TEST(ModuleLoader, TwoAndThreeWordSamples) {
  Loader l;
  l.load(make_module("M.K.", 4, {SampleLayout{2, 0, 64, 0, 1}, SampleLayout{3}, SampleLayout{5}}));
  // 2 words: not uploaded, its 4 bytes skipped, its loop gone.
  EXPECT_EQ(l.sample(1).sample_length, 0);
  EXPECT_EQ(l.sample(1).sample_gus_start, 0u);
  EXPECT_EQ(l.sample(1).sample_loop_length, 0);
  // 3 words: 6 bytes and a copy of the sixth.
  EXPECT_EQ(l.sample(2).sample_length, 6);
  EXPECT_EQ(l.sample(2).sample_gus_start, 0u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(l.gus.dram(static_cast<std::uint32_t>(i)), sample_byte(2, i));
  EXPECT_EQ(l.gus.dram(6), sample_byte(2, 5));
  // The next sample starts 7 bytes on, read from its own place in the file.
  EXPECT_EQ(l.sample(3).sample_gus_start, 7u);
  EXPECT_EQ(l.gus.dram(7), sample_byte(3, 0));
  EXPECT_EQ(l.gus.dram(16), sample_byte(3, 9));
  // Sample 3 has 10 bytes and its copy, so the next free address is 7 + 11 = 18.
  EXPECT_EQ(l.player.state.gus_free_address, 18u);
}

// Stored words are doubled before clipping: 10 and 200 become start 20 and length 400, and with
// 200 bytes in the sample the length is cut to 200 - 20 = 180. For 0xFFF0 plus 0x20 a 16-bit end
// would wrap to 0x10 and look valid, hence the case that expects start 200 and length 0.
TEST(ModuleLoader, LoopsAreClippedToTheSample) {
  struct Case {
    const char* signature;  // nullptr: the 15-sample layout, loops stored in bytes
    SampleLayout sample;
    std::uint16_t loop_start, loop_length;
  };
  for (const Case c :
       {Case{"M.K.", {100, 0, 64, 10, 200}, 20, 180}, Case{nullptr, {100, 0, 64, 10, 20}, 10, 20},
        Case{"M.K.", {100, 0, 64, 10, 20}, 20, 40}, Case{nullptr, {100, 0, 64, 150, 300}, 150, 50},
        // A loop that starts past the sample's end is no loop; a 16-bit sum that
        // would wrap is clipped too.
        Case{"M.K.", {100, 0, 64, 120, 4}, 200, 0},
        Case{nullptr, {100, 0, 64, 0xFFF0, 0x20}, 200, 0},
        Case{"M.K.", {100, 0, 64, 50, 0xFFFF}, 100, 100}}) {
    Loader l;
    l.load(make_module(c.signature, 4, {c.sample}));
    EXPECT_EQ(l.sample(1).sample_loop_start, c.loop_start)
        << (c.signature ? "31" : "15") << " " << c.sample.loop_start;
    EXPECT_EQ(l.sample(1).sample_loop_length, c.loop_length)
        << (c.signature ? "31" : "15") << " " << c.sample.loop_start;
  }
}

// A DOS read count has 16 bits and cannot express 65536, so each full 64 KiB is read as 65535 + 1
// and the remainder follows, even when it is 0. Pattern 64 means 65 * 1024 = 66560 bytes, read as
// 65535, 1 and 1024.
TEST(ModuleLoader, ReadsPatternsInPiecesOfAtMost65535Bytes) {
  struct Case {
    std::uint8_t highest_pattern;
    std::vector<std::uint16_t> pattern_reads;
  };
  for (const Case& c :
       {Case{63, {65535, 1, 0}}, Case{64, {65535, 1, 1024}}, Case{127, {65535, 1, 65535, 1, 0}}}) {
    Loader l;
    const auto file = make_module("M.K.", 4, {SampleLayout{3}}, {0, c.highest_pattern});
    l.load(file);
    // reads[0] is the header, so the pattern reads start at index 1.
    const std::vector<std::uint16_t> reads(
        l.dos.reads.begin() + 1,
        l.dos.reads.begin() + 1 + static_cast<std::ptrdiff_t>(c.pattern_reads.size()));
    EXPECT_EQ(reads, c.pattern_reads);
    const std::uint32_t bytes = (c.highest_pattern + 1u) * 1024;
    ASSERT_EQ(l.player.state.pattern_memory_bytes, bytes);
    EXPECT_TRUE(std::equal(l.player.state.pattern_memory, l.player.state.pattern_memory + bytes,
                           file.begin() + 1084));
    // The sample byte confirms that the file position is right after the last pattern piece.
    EXPECT_EQ(l.gus.dram(0), sample_byte(1, 0));
  }
}

TEST(ModuleLoader, UploadCarriesIntoTheBank) {
  testing::RecordingGus gus;
  MachineClock clock;
  TimerStandIn timer(clock);
  FakeDos dos;
  Player player(gus, timer, dos);
  dos.file = make_module("M.K.", 4, {SampleLayout{32767}, SampleLayout{10}});
  load_module(player, dos.path.c_str());
  // Sample 1 fills 0..65533 and its copy 65534; sample 2 starts at 65535 and straddles the bank.
  EXPECT_EQ(player.state.sample_table[1].sample_gus_start, 65535u);
  EXPECT_EQ(player.state.gus_free_address, 65535u + 21);
  // Builds the three log lines expected for one byte written to DRAM: low 16 address bits, high
  // bits, data.
  const auto at = [&](std::uint32_t a, std::uint8_t b) {
    char low[32], high[32], data[16];
    std::snprintf(low, sizeof low, "w16 DramAddressLow=%04X", a & 0xFFFF);
    std::snprintf(high, sizeof high, "w8 DramAddressHigh=%02X", a >> 16);
    std::snprintf(data, sizeof data, "dram %02X", b);
    return std::vector<std::string>{low, high, data};
  };
  // Sample 1 ends at FFFE, so the first FFFF in the log belongs to sample 2. Its second byte must
  // show low 0000 and high 01; a missing carry would send it to address 0, over sample 1.
  const auto first_of_sample2 =
      std::find(gus.log.begin(), gus.log.end(), "w16 DramAddressLow=FFFF");
  ASSERT_NE(first_of_sample2, gus.log.end());
  std::vector<std::string> expected = at(65535, sample_byte(2, 0));
  for (const auto& line : at(65536, sample_byte(2, 1))) expected.push_back(line);
  EXPECT_EQ(std::vector<std::string>(first_of_sample2, first_of_sample2 + 6), expected);
}

TEST(ModuleLoader, Failures) {
  {
    testing::RecordingGus gus;
    MachineClock clock;
    TimerStandIn timer(clock);
    FakeDos dos;
    Player player(gus, timer, dos);
    EXPECT_EQ(load_module(player, "c:\\missing.mod"), 1);
    EXPECT_EQ(player.state.load_status, 1);
    EXPECT_TRUE(dos.reads.empty());
    EXPECT_EQ(dos.closes, 0);
    EXPECT_TRUE(gus.log.empty());
  }
  {  // no room for the patterns
    Loader l;
    // One byte short of a single 4-channel pattern. Only the header is read, but the file is still
    // closed.
    l.dos.memory_budget = 1023;
    EXPECT_EQ(l.load(make_module("M.K.", 4, {SampleLayout{50}})), 3);
    EXPECT_EQ(l.player.state.pattern_memory, nullptr);
    EXPECT_EQ(l.sample(1).sample_length, 0);
    EXPECT_EQ(l.gus.voice(3).pan, 6);  // the pans are still written
    EXPECT_EQ(l.dos.closes, 1);
    EXPECT_EQ(l.dos.reads.size(), 1u);
  }
  {  // room for the patterns but not for the sample buffer
    Loader l;
    // After the pattern block 65535 bytes remain, so the sample buffer request, which is for at
    // least 65536, is refused. The patterns stay loaded and owned by the player until
    // free_pattern_memory returns them.
    l.dos.memory_budget = 1024 + 65535;
    const auto file = make_module("M.K.", 4, {SampleLayout{50}});
    EXPECT_EQ(l.load(file), 3);
    ASSERT_NE(l.player.state.pattern_memory, nullptr);
    EXPECT_TRUE(std::equal(l.player.state.pattern_memory, l.player.state.pattern_memory + 1024,
                           file.begin() + 1084));
    EXPECT_EQ(l.sample(1).sample_length, 0);
    EXPECT_EQ(l.gus.dram(0), 0);
    EXPECT_EQ(l.gus.voice(1).pan, 9);
    EXPECT_EQ(l.dos.closes, 1);
    std::uint8_t* patterns = l.player.state.pattern_memory;
    free_pattern_memory(l.player);
    EXPECT_EQ(l.dos.freed, std::vector<std::uint8_t*>{patterns});
  }
}

TEST(ModuleLoader, FreesTheSampleBufferAndLaterThePatterns) {
  Loader l;
  l.load(make_module("M.K.", 4, {SampleLayout{50}}));
  // The sample buffer is only needed while loading and goes back to DOS before load_module
  // returns; the pattern block outlives the call.
  ASSERT_EQ(l.dos.freed.size(), 1u);  // the sample buffer
  EXPECT_EQ(l.player.state.sample_buffer, nullptr);
  std::uint8_t* patterns = l.player.state.pattern_memory;
  free_pattern_memory(l.player);
  free_pattern_memory(l.player);  // once only
  ASSERT_EQ(l.dos.freed.size(), 2u);
  EXPECT_EQ(l.dos.freed[1], patterns);
}

TEST(ModuleLoader, BytesAShortFileDoesNotDeliverAreZero) {
  Loader l;
  auto file = make_module("M.K.", 4, {SampleLayout{10}, SampleLayout{10}});
  // Sample 1 takes 20 bytes and its copy, so sample 2 starts at DRAM address 21. Its bytes 15 to
  // 19 are missing from the file and must read as 0; FakeDos fills blocks with 0xAA, so a buffer
  // left uncleared would fail here.
  file.resize(file.size() - 5);  // sample 2 has 15 of its 20 bytes
  EXPECT_EQ(l.load(file), 0);
  EXPECT_EQ(l.gus.dram(21 + 14), sample_byte(2, 14));
  EXPECT_EQ(l.gus.dram(21 + 15), 0);
  EXPECT_EQ(l.gus.dram(21 + 19), 0);
  Loader short_header;
  // The file ends inside the order list: orders start at 472, so 28 entries hold 0x11 and entry
  // 127, at offset 599, lies beyond the end. No pattern bytes remain either.
  short_header.load(std::vector<std::uint8_t>(500, 0x11));
  EXPECT_EQ(short_header.player.state.order_list[127], 0);  // not 0x11 nor stale memory
  EXPECT_EQ(short_header.player.state.pattern_memory[0], 0);
}

TEST(ModuleLoader, SamplesOf32768WordsKeepTheirFirst65535Bytes) {
  Loader l;
  // 40000 words are 80000 bytes. The loader keeps 65535, clips the loop to match and still has to
  // pass over the other 14465 to reach sample 2.
  l.load(make_module("M.K.", 4, {SampleLayout{40000, 0, 64, 0, 40000}, SampleLayout{5}}));
  EXPECT_EQ(l.sample(1).sample_length, 65535);
  EXPECT_EQ(l.sample(1).sample_loop_length, 65535);
  EXPECT_EQ(l.gus.dram(65534), sample_byte(1, 65534));
  EXPECT_EQ(l.gus.dram(65535), sample_byte(1, 65534));
  // The next sample is still read from its own place.
  EXPECT_EQ(l.sample(2).sample_gus_start, 65536u);
  EXPECT_EQ(l.gus.dram(65536), sample_byte(2, 0));
}

TEST(ModuleLoader, ASampleThatDoesNotFitTheDramStaysOut) {
  Loader l;
  // Sixteen samples of 65535 bytes (the most a sample keeps) and their copies fill the 1 MiB
  // exactly.
  std::vector<SampleLayout> samples(16, SampleLayout{32768});
  samples.push_back(SampleLayout{10, 0, 64, 2, 4});
  samples.push_back(SampleLayout{0});
  l.load(make_module("M.K.", 4, samples));
  EXPECT_EQ(l.sample(16).sample_length, 65535);
  // 16 * 65536 = 1048576, so the free address equals the DRAM size and even the 21 bytes of sample
  // 17 have no room. That sample is emptied, its loop included, and loading continues.
  EXPECT_EQ(l.player.state.gus_free_address, 1u << 20);
  EXPECT_EQ(l.sample(17).sample_length, 0);
  EXPECT_EQ(l.sample(17).sample_loop_length, 0);
  EXPECT_EQ(l.gus.dram(0), sample_byte(1, 0));  // nothing wrapped over the first sample
}

}  // namespace
}  // namespace mode13
