/*
 * Runs whole shows in-process on a software machine and checks both what they leave behind and
 * what they did on the way. Observers hung on the machine's clock and sound card record during the
 * run, and the assertions compare their records afterwards. A frame sink is called as each retrace
 * begins, so it can inspect the disk or the screen mid-show, or end the show by throwing.
 * Observers are handed over by address, so they have to outlive the run they watch.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/show.h"
#include "app/show_length.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// Sees the temporary file exactly when the first frame begins.
struct FirstFrameLook final : FrameSink {
  fs::path dir;
  std::uintmax_t size_seen = 0;
  std::string name_seen;
  void retrace_started(std::uint64_t n) override {
    if (n != 1) return;
    for (const auto& e : fs::directory_iterator(dir)) {
      // The link test is made first because file_size follows links and throws on one whose target
      // does not exist, like the one a test below plants.
      if (e.path().filename().string().rfind("autoexec", 0) == 0 && !fs::is_symlink(e.path())) {
        // Four bytes is the length of the "mine" a test plants under this name; skipping it leaves
        // only the show's own file to be recorded.
        if (e.path().filename() == "autoexec.old" && fs::file_size(e.path()) == 4) continue;
        name_seen = e.path().filename().string();
        size_seen = fs::file_size(e.path());
      }
    }
  }
};

struct ShowRunTest : ::testing::Test {
  // The process id keeps test processes running side by side out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("mode13-show-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  Machine machine{MachineConfig{}};
  // Declared after machine, so it is destroyed before the machine it was built on; it outlives the
  // run so tests can read its state.
  std::unique_ptr<Show> show;
  FirstFrameLook look;

  // Runs a whole show whose temporary folder is `temp`, looking into `dir` at its first frame.
  int run_with_temp_directory(const fs::path& temp, FrameSink* sink = nullptr) {
    ShowConfig config;
    config.temp_directory = temp.string();
    show = std::make_unique<Show>(machine, config);
    // Not `temp`, which one test points at a missing folder: iterating that would throw.
    look.dir = dir;
    machine.clock.set_frame_sink(sink ? sink : &look);
    return run_show(*show);
  }
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

TEST_F(ShowRunTest, PlaysExactly3466FramesExitsZeroAndLeavesNoTemporaryFile) {
  EXPECT_EQ(run_with_temp_directory(dir), 0);
  EXPECT_EQ(machine.clock.retraces_begun(), static_cast<std::uint64_t>(ShowFrames));
  EXPECT_EQ(machine.dos.exit_code(), 0);
  EXPECT_EQ(machine.vga.mode(), 0x03);
  EXPECT_EQ(look.name_seen, "autoexec.old");
  // The full size at frame 1 shows the file was completely written before the first retrace; the
  // empty folder below shows it was removed again.
  EXPECT_EQ(look.size_seen, embedded_assets().embedded_module.size());
  EXPECT_EQ(files_in_dir(), 0u);
  EXPECT_EQ(machine.dos.open_files(), 0u);
  EXPECT_EQ(machine.dos.live_blocks(), 0u);
}

TEST_F(ShowRunTest, AFileOrALinkAtTheTemporaryNameIsLeftAloneAndAnotherNameUsed) {
  std::ofstream(dir / "autoexec.old") << "mine";
  // The link's target does not exist, so a program writing through the link would create
  // "elsewhere", which is checked for below.
  fs::create_symlink(dir / "elsewhere", dir / "autoexec-1.old");
  EXPECT_EQ(run_with_temp_directory(dir), 0);
  EXPECT_EQ(look.name_seen, "autoexec-2.old");
  EXPECT_EQ(look.size_seen, embedded_assets().embedded_module.size());
  std::ifstream in(dir / "autoexec.old");
  std::string s;
  in >> s;
  EXPECT_EQ(s, "mine");
  EXPECT_TRUE(fs::is_symlink(dir / "autoexec-1.old"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  EXPECT_FALSE(fs::exists(dir / "autoexec-2.old"));
}

TEST_F(ShowRunTest, AMissingTemporaryFolderStillPlaysTheWholeShow) {
  EXPECT_EQ(run_with_temp_directory(dir / "missing"), 0);
  EXPECT_FALSE(show->startup.temp_module_written);
  EXPECT_EQ(machine.clock.retraces_begun(), static_cast<std::uint64_t>(ShowFrames));
}

struct StopAt final : FrameSink {
  std::uint64_t at;
  explicit StopAt(std::uint64_t n) : at(n) {}
  void retrace_started(std::uint64_t n) override {
    // The exception leaves through the clock into the running show. Retraces count from 1, so an
    // `at` of 0 lets the show play to its end.
    if (n == at) throw ShowStopped{};
  }
};

TEST_F(ShowRunTest, AStopMidShowShutsDownInOrder) {
  StopAt stop(700);
  EXPECT_EQ(run_with_temp_directory(dir, &stop), 0);
  EXPECT_TRUE(show->stopped_early);
  // The retrace is counted before the sink is called, so the one that threw is included.
  EXPECT_EQ(machine.clock.retraces_begun(), 700u);
  EXPECT_EQ(machine.vga.mode(), 0x03);
  EXPECT_EQ(files_in_dir(), 0u);
}

// The card's side of a run: every sample it made at the host's rate and every access to its ports.
struct CardSide final : SoundOutput, GusPortWatcher {
  std::vector<std::int16_t> samples;
  std::vector<std::array<std::int64_t, 6>> accesses;
  void write_frames(const std::int16_t* s, std::size_t frames) override {
    // A frame is a left and right pair, hence two values for each.
    samples.insert(samples.end(), s, s + 2 * frames);
  }
  void port_access(const GusPortAccess& a) override {
    // Flattened to plain numbers so that == compares every field, the time of the access included.
    accesses.push_back({a.chip_frame, a.port, a.reg, a.value, a.write, a.word});
  }
};

TEST_F(ShowRunTest, TheSoundOnlyRunIsTheWholeShowsSoundAndCardAccessesWithoutItsScenes) {
  for (const std::uint64_t stop_at : {std::uint64_t{0}, std::uint64_t{700}}) {
    SCOPED_TRACE(stop_at);
    CardSide sides[2];
    Instant ends[2];
    std::uint64_t retraces[2];
    bool stopped[2];
    // The flag doubles as the index: element 0 is the full show, element 1 the sound-only run,
    // each on a fresh machine.
    for (const bool sound_only : {false, true}) {
      Machine m{MachineConfig{}};
      ShowConfig config;
      config.temp_directory = dir.string();
      Show s(m, config);
      CardSide& side = sides[sound_only];
      m.gus.set_output(&side);
      m.gus.set_port_watcher(&side);
      StopAt stop(stop_at);
      m.clock.set_frame_sink(&stop);
      EXPECT_EQ(sound_only ? run_sound_only(s) : run_show(s), 0);
      m.gus.set_output(nullptr);
      m.gus.set_port_watcher(nullptr);
      ends[sound_only] = m.clock.now();
      retraces[sound_only] = m.clock.retraces_begun();
      stopped[sound_only] = s.stopped_early;
      EXPECT_EQ(m.vga.mode(), 0x03);
      EXPECT_EQ(files_in_dir(), 0u);
    }
    EXPECT_EQ(retraces[1], stop_at ? stop_at : static_cast<std::uint64_t>(ShowFrames));
    EXPECT_EQ(retraces[1], retraces[0]);
    EXPECT_TRUE(ends[1] == ends[0]);
    EXPECT_EQ(stopped[1], stopped[0]);
    // Two channels at 48000 Hz: 700 frames at about 70 a second last nearly 10 seconds, the whole
    // show over 49. These minimums keep two empty recordings from passing as equal.
    EXPECT_GT(sides[0].samples.size(), 2u * 48000 * (stop_at ? 9 : 49));
    EXPECT_TRUE(sides[1].samples == sides[0].samples);
    EXPECT_GT(sides[0].accesses.size(), 10000u);
    EXPECT_TRUE(sides[1].accesses == sides[0].accesses);
  }
}

// Compares every frame with the one before, noting whether the screen's version moved.
struct UnchangedFrames final : FrameSink {
  explicit UnchangedFrames(const VgaStandIn& v) : vga(v) {}
  const VgaStandIn& vga;
  std::array<std::uint8_t, FrameBytes> before{};
  std::uint64_t version = 0, frames = 0, same_version = 0, same_version_but_changed = 0;
  void retrace_started(std::uint64_t) override {
    // The count goes up on every call, but the first frame has no predecessor and is not compared.
    if (++frames > 1 && vga.screen_version() == version) {
      ++same_version;
      if (vga.screen() != before) ++same_version_but_changed;
    }
    version = vga.screen_version();
    before = vga.screen();
  }
};

TEST(ScreenVersion, AFrameWhoseVersionDidNotMoveIsTheFrameBefore) {
  Machine machine{MachineConfig{}};
  Show show(machine, ShowConfig{});
  UnchangedFrames look(machine.vga);
  machine.clock.set_frame_sink(&look);
  // run_scenes is called here without run_show around it, so the test sets the graphics mode
  // itself.
  set_video_mode(machine.vga, 0x13);
  run_scenes(show);
  EXPECT_EQ(look.frames, static_cast<std::uint64_t>(ShowFrames));
  EXPECT_EQ(look.same_version_but_changed, 0u);
  // The held text pages, the waits and the closing ramps leave the screen alone for over a
  // thousand frames; a version that moved on every frame would spare no copy.
  EXPECT_GT(look.same_version, 1000u);
}

}  // namespace
}  // namespace mode13
