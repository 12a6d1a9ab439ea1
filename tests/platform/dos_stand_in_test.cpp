/*
 * Exercises DosStandIn through its public calls: real files in a scratch folder, then memory and
 * environment behaviour set through DosConfig. The file tests go through handles that must be
 * tested for success before they are dereferenced, and check results against the host's own file
 * system. The memory and environment tests touch no files, so they do without the fixture.
 */
#include "platform/dos_stand_in.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes running at once apart. Tests in one process
// reuse the same path, so each must remove it for the next to start empty.
struct DosStandInTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-dos-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(DosStandInTest, CreateNewWritesReadsSeeksAndDeletes) {
  DosStandIn dos({});
  const std::string path = (dir / "a.bin").string();
  const auto h = dos.file_create_new(path.c_str());
  ASSERT_TRUE(h);
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(dos.file_write(*h, data, 5), 5);
  EXPECT_TRUE(dos.file_close(*h));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // only the owner may read the copy

  const auto r = dos.file_open_read(path.c_str());
  ASSERT_TRUE(r);
  std::array<std::uint8_t, 8> buf{};
  EXPECT_EQ(dos.file_read(*r, buf.data(), 3), 3);
  EXPECT_EQ(dos.file_read(*r, buf.data() + 3, 8), 2);  // a short file gives what it has
  EXPECT_EQ(dos.file_read(*r, buf.data(), 8), 0);
  EXPECT_TRUE(dos.file_seek_start(*r));
  EXPECT_EQ(dos.file_read(*r, buf.data(), 1), 1);
  EXPECT_EQ(buf[0], 1);
  EXPECT_TRUE(dos.file_close(*r));
  EXPECT_FALSE(dos.file_close(*r));
  EXPECT_TRUE(dos.file_delete(path.c_str()));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(dos.file_open_read(path.c_str()));
}

TEST_F(DosStandInTest, CreateNewNeverReplacesOrFollowsWhatIsThere) {
  DosStandIn dos({});
  const fs::path file = dir / "taken";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // create is tried.
  std::ofstream(file) << "keep";
  const fs::path target = dir / "target";
  const fs::path link = dir / "link";
  fs::create_symlink(target, link);  // dangling: creating through it would make `target`
  EXPECT_FALSE(dos.file_create_new(file.c_str()));
  EXPECT_FALSE(dos.file_create_new(link.c_str()));
  EXPECT_FALSE(fs::exists(target));
  std::ifstream in(file);
  std::string s;
  in >> s;
  EXPECT_EQ(s, "keep");
  EXPECT_FALSE(dos.file_open_read(dir.c_str())) << "a folder is not a file";
}

TEST(DosStandIn, MemoryComesFromTheConventionalBudget) {
  DosConfig c;
  c.conventional_bytes = 1000 * 16;
  DosStandIn dos(c);
  EXPECT_EQ(dos.mem_alloc(1), nullptr) << "the program holds all memory until it shrinks";
  EXPECT_TRUE(dos.resize_program_block(400));
  // Sizes are in 16-byte paragraphs: 1000 less the program's 400 leaves 600. After this 500, a
  // request for 101 fails and one for 100 fits exactly.
  std::uint8_t* a = dos.mem_alloc(500);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(dos.mem_alloc(101), nullptr);
  std::uint8_t* b = dos.mem_alloc(100);
  ASSERT_NE(b, nullptr);
  dos.mem_free(a);
  // The second block still holds 100, so this fits only if the freed 500 can be used again.
  EXPECT_NE(dos.mem_alloc(500), nullptr);
  EXPECT_EQ(dos.free_bytes(), 0u);
}

TEST(DosStandIn, EnvironmentBlockIsNulTerminatedStringsEndedByAnEmptyOne) {
  DosConfig c;
  c.environment = {"A=1", "ULTRASND=240,1,1,7,7"};
  DosStandIn dos(c);
  const auto block = dos.environment_block();
  // The explicit length keeps the embedded NULs: 4 bytes, then 21, then 1 for the empty string.
  const std::string expected("A=1\0ULTRASND=240,1,1,7,7\0\0", 26);
  EXPECT_EQ(std::string(block.data(), block.size()), expected);
  dos.exit_program(0);
  EXPECT_EQ(dos.exit_code(), 0);
}

}  // namespace
}  // namespace mode13
