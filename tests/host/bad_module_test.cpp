// --module with files that are cut short, too large or full of values out of range: the show always
// plays to its end and exits 0, its music silent or partial, and stderr gets one line naming the
// file and what was wrong with it. (A file that cannot be read at all is refused:
// hostile_use_test.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program_run.h"

namespace mode13 {
namespace {

using namespace mode13::testing;
namespace fs = std::filesystem;

struct SampleLayout {
  std::uint16_t words = 0;
  std::uint8_t finetune = 0;
  std::uint8_t volume = 64;
  std::uint16_t loop_start = 0;  // words
  std::uint16_t loop_words = 1;  // 1: no loop
};

// A module as its bytes are laid out; sample data is written for `data_samples` samples.
struct ModuleLayout {
  std::string signature = "M.K.";
  int channels = 4;
  std::uint8_t song_length = 1;
  std::uint8_t restart = 127;
  std::array<std::uint8_t, 128> orders{};
  std::vector<std::uint8_t> patterns;  // whole patterns, 256 x channels bytes each
  std::array<SampleLayout, 31> samples{};

  int pattern_count() const { return 1 + *std::max_element(orders.begin(), orders.end()); }
  void set_cell(int pattern, int row, int channel, int sample, int period, int effect = 0,
                int param = 0) {
    const std::size_t need = static_cast<std::size_t>(pattern + 1) * 256 * channels;
    if (patterns.size() < need) {
      std::vector<std::uint8_t> grown(need, 0);
      std::copy(patterns.begin(), patterns.end(), grown.begin());
      patterns.swap(grown);
    }
    std::uint8_t* c = patterns.data() + ((pattern * 64 + row) * channels + channel) * 4;
    c[0] = static_cast<std::uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
    c[1] = static_cast<std::uint8_t>(period);
    c[2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
    c[3] = static_cast<std::uint8_t>(param);
  }

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> b(1084, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
      b[at] = static_cast<std::uint8_t>(v >> 8);
      b[at + 1] = static_cast<std::uint8_t>(v);
    };
    for (int k = 0; k < 31; ++k) {
      const SampleLayout& s = samples[static_cast<std::size_t>(k)];
      const std::size_t h = 20 + 30 * static_cast<std::size_t>(k);
      put16(h + 22, s.words);
      b[h + 24] = s.finetune;
      b[h + 25] = s.volume;
      put16(h + 26, s.loop_start);
      put16(h + 28, s.loop_words);
    }
    b[950] = song_length;
    b[951] = restart;
    std::copy(orders.begin(), orders.end(), b.begin() + 952);
    std::copy(signature.begin(), signature.end(), b.begin() + 1080);
    const std::size_t pattern_bytes = static_cast<std::size_t>(pattern_count()) * 256 * channels;
    std::vector<std::uint8_t> p(pattern_bytes, 0);
    std::copy_n(patterns.begin(), std::min(patterns.size(), pattern_bytes), p.begin());
    b.insert(b.end(), p.begin(), p.end());
    for (const SampleLayout& s : samples) {
      // A loud sawtooth, never all zero.
      for (std::uint32_t i = 0; i < 2u * s.words; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 9 + 64));
    }
    return b;
  }
};

constexpr int C2 = 428;  // a middle note's period

// One pattern with one looped sample struck at row 0: music for the whole show.
ModuleLayout playable() {
  ModuleLayout m;
  m.samples[0] = {2000, 0, 64, 0, 2000};
  m.set_cell(0, 0, 0, 1, C2);
  return m;
}

enum class Sound { Silent, Audible };

struct BadModule {
  std::string name;
  // Makes the file (or whatever is at the path) in `dir` and returns its path.
  std::function<fs::path(const fs::path& dir)> make;
  std::string says;  // what the one line says after "mode13: PATH: "
  Sound sound;
};

void PrintTo(const BadModule& c, std::ostream* os) { *os << c.name; }

fs::path write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}
auto module_file(std::function<ModuleLayout()> layout) {
  return [layout](const fs::path& dir) { return write_file(dir / "bad.mod", layout().bytes()); };
}
auto cut_module(std::function<ModuleLayout()> layout, std::ptrdiff_t keep) {
  return [layout, keep](const fs::path& dir) {
    std::vector<std::uint8_t> b = layout().bytes();
    b.resize(
        static_cast<std::size_t>(keep >= 0 ? keep : static_cast<std::ptrdiff_t>(b.size()) + keep));
    return write_file(dir / "bad.mod", b);
  };
}

// 31 looped samples whose finetune bytes run from `first` upwards (to 255 at most), each struck
// once.
ModuleLayout finetunes_from(int first) {
  ModuleLayout m;
  for (int k = 0; k < 31; ++k) {
    m.samples[static_cast<std::size_t>(k)] = {
        200, static_cast<std::uint8_t>(std::min(first + k, 255)), 64, 0, 200};
    m.set_cell(0, 2 * k, k % 4, k + 1, C2);
  }
  return m;
}

std::vector<BadModule> bad_modules() {
  std::vector<BadModule> cases = {
      {"TruncatedHeader", cut_module(playable, 1000), "is too short for a module (1000 bytes",
       Sound::Silent},
      {"TruncatedPatterns",
       cut_module(
           [] {
             ModuleLayout m = playable();
             m.orders[1] = 1;
             return m;
           },
           1084 + 1500),
       "ends inside its patterns (2584 bytes, where its 2 patterns end at byte 3132)",
       Sound::Silent},
      {"TruncatedSamples", cut_module(playable, -1000), "ends inside its sample data (5108 bytes",
       Sound::Audible},
      {"SampleLengthBeyondTheFile",
       cut_module(
           [] {
             ModuleLayout m = playable();
             m.samples[1] = {30000, 0, 64, 0, 1};
             m.set_cell(0, 1, 1, 2, C2);
             return m;
           },
           -59990),
       "ends inside its sample data (6118 bytes, where its samples end at byte 66108)",
       Sound::Audible},
      {"LoopBeyondTheSample", module_file([] {
         ModuleLayout m = playable();
         m.samples[0].loop_start = 1500;
         m.samples[0].loop_words = 1000;
         return m;
       }),
       "sample 1's loop (bytes 3000 to 5000) runs past its end at byte 4000", Sound::Audible},
      {"LoopStartBeyondTheSample", module_file([] {
         ModuleLayout m = playable();
         m.samples[0].loop_start = 5000;
         m.samples[0].loop_words = 2;
         return m;
       }),
       "sample 1's loop (bytes 10000 to 10004) runs past its end", Sound::Audible},
      {"SampleLongerThanASampleCanBe", module_file([] {
         ModuleLayout m = playable();
         m.samples[0] = {40000, 0, 64, 0, 40000};
         return m;
       }),
       "sample 1 is 80000 bytes long, more than the 65535 a sample can have", Sound::Audible},
      {"SamplesBeyondTheCardsMemory", module_file([] {
         ModuleLayout m = playable();
         for (int k = 0; k < 17; ++k)
           m.samples[static_cast<std::size_t>(k)] = {32767, 0, 64, 0, 32767};
         m.set_cell(0, 1, 1, 17, C2);
         return m;
       }),
       "1 sample does not fit into the card's 1024 KiB of sample memory (sample 17 first)",
       Sound::Audible},
      {"PatternsBeyondMemory256Of8Channels", module_file([] {
         ModuleLayout m = playable();
         m.signature = "8CHN";
         m.channels = 8;
         m.orders[127] = 255;
         return m;
       }),
       "not enough memory for its 256 patterns of 8 channels (524288 bytes, 294912 bytes free)",
       Sound::Silent},
      {"PatternsLeavingNoRoomForSamples256Of4Channels", module_file([] {
         ModuleLayout m = playable();
         m.orders[127] = 255;
         return m;
       }),
       "not enough memory left for reading its samples after its 256 patterns of 4 channels",
       Sound::Silent},
      {"SongLength0", module_file([] {
         ModuleLayout m = playable();
         m.song_length = 0;
         return m;
       }),
       "its song length is 0: it is played as 1", Sound::Audible},
      {"SongLength200", module_file([] {
         ModuleLayout m = playable();
         m.song_length = 200;
         return m;
       }),
       "its song length is 200, more than the 128 entries of its order list", Sound::Audible},
      {"RestartBeyondTheSong", module_file([] {
         ModuleLayout m = playable();
         m.restart = 5;
         return m;
       }),
       "its restart position 5 lies past the end of its 1-entry song", Sound::Audible},
      {"Periods1To4095", module_file([] {
         // Every period, eight to a row, at one tick a row: all of them play within ten seconds.
         ModuleLayout m = playable();
         m.signature = "8CHN";
         m.channels = 8;
         m.patterns.clear();
         for (int i = 0; i < 4095; ++i)
           m.set_cell(i / 512, i / 8 % 64, i % 8, 1, i + 1, i == 0 ? 0xF : 0, i == 0 ? 1 : 0);
         m.song_length = 8;
         for (int k = 0; k < 8; ++k)
           m.orders[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
         return m;
       }),
       "pattern 0, row 0, channel 1 holds period 1, outside the notes' 108 to 907", Sound::Audible},
      {"SampleNumbers32To255", module_file([] {
         ModuleLayout m = playable();
         for (int n = 32; n <= 255; ++n) m.set_cell(0, n / 4, n % 4, n, C2 + n);
         return m;
       }),
       "pattern 0, row 8, channel 1 names sample 32, past the 31 a module can have",
       Sound::Audible},
  };
  // Finetune bytes 16 to 255, 31 at a time.
  for (int first = 16; first <= 255; first += 31) {
    cases.push_back(
        {"FinetuneBytesFrom" + std::to_string(first),
         module_file([first] { return finetunes_from(first); }),
         "sample 1's finetune byte is " + std::to_string(first) + ", where 0 to 15 are finetunes",
         Sound::Audible});
  }
  return cases;
}

struct BadModuleFile : ::testing::TestWithParam<BadModule> {
  fs::path dir = fs::temp_directory_path() / ("mode13-bad-module-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  fs::path out = dir / "out";
  void SetUp() override {
    fs::create_directories(tmpdir);
    fs::create_directories(out);
  }
  void TearDown() override { fs::remove_all(dir); }
};

void expect_played_with_one_line(const Outcome& r, const fs::path& module, const fs::path& wav,
                                 const std::string& says, Sound sound) {
  EXPECT_TRUE(r.exited && r.status == 0) << "status " << r.status << ", signal " << r.signal << "\n"
                                         << r.err;
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("mode13: " + module.string() + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  // The whole show's sound: it played to its last frame.
  ASSERT_TRUE(fs::exists(wav));
  EXPECT_EQ(fs::file_size(wav), WholeShowWavBytes);
  EXPECT_EQ(wav_is_silent(wav), sound == Sound::Silent);
}

TEST_P(BadModuleFile, ShowPlaysToItsEndAndSaysWhatWasWrong) {
  const BadModule& c = GetParam();
  const fs::path module = c.make(dir);
  const fs::path wav = out / "show.wav";
  const Outcome r = run_program({"--module", module.string(), "--export", wav.string()}, tmpdir);
  expect_played_with_one_line(r, module, wav, c.says, c.sound);
  EXPECT_TRUE(directory_empty(tmpdir));
}

std::string case_name(const ::testing::TestParamInfo<BadModule>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Each, BadModuleFile, ::testing::ValuesIn(bad_modules()), case_name);

// The show's own module and real ones play without a word.
TEST_F(BadModuleFile, GoodModulesPlayWithoutAWord) {
  std::vector<fs::path> modules = {fs::path(MODE13_SOURCE_DIR) / "assets" / "module.mod",
                                   write_file(dir / "good.mod", playable().bytes())};
  const fs::path real = "/usr/share/games/tecnoballz/musics/tecnoballz.mod";
  if (fs::exists(real)) modules.push_back(real);
  else
    std::cout << "[ NOTE     ] " << real
              << " is not installed (scripts/install-deps installs it)\n";
  for (const fs::path& module : modules) {
    const fs::path wav = out / "show.wav";
    const Outcome r = run_program({"--module", module.string(), "--export", wav.string()}, tmpdir);
    EXPECT_TRUE(r.exited && r.status == 0) << module << "\n" << r.err;
    EXPECT_EQ(r.err, "") << module;
    EXPECT_EQ(fs::file_size(wav), WholeShowWavBytes) << module;
    EXPECT_FALSE(wav_is_silent(wav)) << module;
  }
}

// A module read from a pipe has no size to check: it plays without a word too.
TEST_F(BadModuleFile, AModuleThroughAPipePlaysWithoutAWord) {
  const fs::path fifo = dir / "module.pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::uint8_t> bytes = playable().bytes();
  // The whole module goes into the pipe before the program starts: a reader of the test's own,
  // which reads nothing, lets the writer open at once and keeps the bytes in the pipe until the
  // program reads them. The program then finds the writer gone, as after any writer's last byte.
  const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(keeper, 0);
  ASSERT_LT(bytes.size(), static_cast<std::size_t>(::fcntl(keeper, F_GETPIPE_SZ)));
  {
    std::ofstream writer(fifo, std::ios::binary);
    writer.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path wav = out / "show.wav";
  const Outcome r = run_program({"--module", fifo.string(), "--export", wav.string()}, tmpdir);
  ::close(keeper);
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fs::file_size(wav), WholeShowWavBytes);
  EXPECT_FALSE(wav_is_silent(wav));
}

}  // namespace
}  // namespace mode13
