// The committed asset files are exactly what the generator makes from the sources in the tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode, so that the comparison is byte for byte.
std::vector<char> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetGenerator, ReproducesTheCommittedFiles) {
  const fs::path out = fs::path(MODE13_BINARY_DIR) / "assetgen-check";
  // Files from an earlier run would otherwise hide that the generator no longer makes them.
  fs::remove_all(out);
  const std::string cmd = std::string(ASSETGEN_EXE) + " --out " + out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const fs::path committed = fs::path(MODE13_SOURCE_DIR) / "assets";
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const auto name = entry.path().filename();
    ASSERT_TRUE(fs::exists(committed / name)) << name << " is generated but not committed";
    // EXPECT_TRUE on a plain comparison keeps a mismatch from printing both files in full.
    EXPECT_TRUE(read_all(entry.path()) == read_all(committed / name))
        << name << " differs from the generator's output";
    ++compared;
  }
  // The opposite direction: the first loop cannot see a committed file that has no generated
  // partner. The .md files are not generated and are passed over.
  for (const auto& entry : fs::directory_iterator(committed)) {
    if (entry.path().extension() == ".md") continue;
    EXPECT_TRUE(fs::exists(out / entry.path().filename()))
        << entry.path().filename() << " is committed but no longer generated";
  }
  // Guards against a run that succeeds but writes next to nothing, which the first loop would
  // accept.
  EXPECT_GE(compared, 8);
}

}  // namespace
