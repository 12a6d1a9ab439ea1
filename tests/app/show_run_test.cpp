#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/assets.h"
#include "app/show.h"
#include "app/show_length.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

struct ShowRunTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-show-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

// Sees the temporary file exactly when the first frame begins.
struct FirstFrameLook final : FrameSink {
  fs::path dir;
  std::uintmax_t size_seen = 0;
  std::string name_seen;
  void retrace_started(std::uint64_t n) override {
    if (n != 1) return;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind("autoexec", 0) == 0 && !fs::is_symlink(e.path())) {
        if (e.path().filename() == "autoexec.old" && fs::file_size(e.path()) == 4) continue;
        name_seen = e.path().filename().string();
        size_seen = fs::file_size(e.path());
      }
    }
  }
};

TEST_F(ShowRunTest, PlaysExactly3466FramesExitsZeroAndLeavesNoTemporaryFile) {
  Machine machine{MachineConfig{}};
  ShowConfig config;
  config.temp_directory = dir.string();
  Show show(machine, config);
  FirstFrameLook look;
  look.dir = dir;
  machine.clock.set_frame_sink(&look);
  EXPECT_EQ(run_show(show), 0);
  EXPECT_EQ(machine.clock.retraces_begun(), static_cast<std::uint64_t>(ShowFrames));
  EXPECT_EQ(machine.dos.exit_code(), 0);
  EXPECT_EQ(machine.vga.mode(), 0x03);
  EXPECT_EQ(look.name_seen, "autoexec.old");
  EXPECT_EQ(look.size_seen, embedded_assets().embedded_module.size());
  EXPECT_EQ(files_in_dir(), 0u);
  EXPECT_EQ(machine.dos.open_files(), 0u);
  EXPECT_EQ(machine.dos.live_blocks(), 0u);
}

TEST_F(ShowRunTest, AFileOrALinkAtTheTemporaryNameIsLeftAloneAndAnotherNameUsed) {
  std::ofstream(dir / "autoexec.old") << "mine";
  fs::create_symlink(dir / "elsewhere", dir / "autoexec-1.old");
  Machine machine{MachineConfig{}};
  ShowConfig config;
  config.temp_directory = dir.string();
  Show show(machine, config);
  FirstFrameLook look;
  look.dir = dir;
  machine.clock.set_frame_sink(&look);
  EXPECT_EQ(run_show(show), 0);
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
  Machine machine{MachineConfig{}};
  ShowConfig config;
  config.temp_directory = (dir / "missing").string();
  Show show(machine, config);
  EXPECT_EQ(run_show(show), 0);
  EXPECT_FALSE(show.startup.temp_module_written);
  EXPECT_EQ(machine.clock.retraces_begun(), static_cast<std::uint64_t>(ShowFrames));
}

struct StopAt final : FrameSink {
  std::uint64_t at;
  explicit StopAt(std::uint64_t n) : at(n) {}
  void retrace_started(std::uint64_t n) override {
    if (n == at) throw ShowStopped{};
  }
};

TEST_F(ShowRunTest, AStopMidShowShutsDownInOrder) {
  Machine machine{MachineConfig{}};
  ShowConfig config;
  config.temp_directory = dir.string();
  Show show(machine, config);
  StopAt stop(700);
  machine.clock.set_frame_sink(&stop);
  EXPECT_EQ(run_show(show), 0);
  EXPECT_TRUE(show.stopped_early);
  EXPECT_EQ(machine.clock.retraces_begun(), 700u);
  EXPECT_EQ(machine.vga.mode(), 0x03);
  EXPECT_EQ(files_in_dir(), 0u);
}

}  // namespace
}  // namespace mode13
