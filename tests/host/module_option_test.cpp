// --module plays another module in the show: the show's own module given as a file sounds exactly
// like the embedded one, and real modules of the usual layouts play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "program_run.h"

namespace mode13 {
namespace {

using namespace mode13::testing;

std::vector<char> bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ModuleOptionTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-module-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(ModuleOptionTest, TheShowsOwnModuleAsAFileSoundsLikeTheEmbeddedOne) {
  const fs::path embedded = dir / "embedded.wav", given = dir / "given.wav",
                 solo = dir / "solo.wav";
  ASSERT_EQ(run_program({"--export", embedded.string()}, tmpdir).status, 0);
  const fs::path module = fs::path(MODE13_SOURCE_DIR) / "assets" / "module.mod";
  const Outcome o = run_program({"--module", module.string(), "--export", given.string()}, tmpdir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(bytes_of(embedded) == bytes_of(given));
  EXPECT_FALSE(wav_is_silent(given));
  EXPECT_TRUE(directory_empty(tmpdir)) << "a module of the user's is read in place, not copied";

  // The same module with every note but the first channel's removed plays, and differently.
  std::vector<char> m = bytes_of(module);
  for (std::size_t row = 0; row < 11 * 64; ++row)
    for (std::size_t c = 1; c < 4; ++c) std::memset(&m[1084 + row * 16 + c * 4], 0, 2);
  const fs::path drums = dir / "drums.mod";
  std::ofstream(drums, std::ios::binary).write(m.data(), static_cast<std::streamsize>(m.size()));
  ASSERT_EQ(run_program({"--module", drums.string(), "--export", solo.string()}, tmpdir).status, 0);
  EXPECT_FALSE(wav_is_silent(solo));
  EXPECT_FALSE(bytes_of(solo) == bytes_of(embedded));
}

// `mode13 FILE.mod`, as a file manager runs the program on a module, is `--module FILE.mod`: the
// same sound for a module of the user's, and the same refusal for one that is not there.
TEST_F(ModuleOptionTest, AModuleNamedAloneIsPlayedAsWithTheOption) {
  std::vector<char> m = bytes_of(fs::path(MODE13_SOURCE_DIR) / "assets" / "module.mod");
  for (std::size_t row = 0; row < 11 * 64; ++row) std::memset(&m[1084 + row * 16 + 4], 0, 12);
  const fs::path solo = dir / "solo.mod";
  std::ofstream(solo, std::ios::binary).write(m.data(), static_cast<std::streamsize>(m.size()));
  const fs::path embedded = dir / "embedded.wav";
  ASSERT_EQ(run_program({"--export", embedded.string(), "--to", "300"}, tmpdir).status, 0);
  const struct {
    fs::path module;
    int status;
  } cases[] = {{solo, 0}, {dir / "missing.mod", 1}};
  for (const auto& c : cases) {
    const fs::path alone = dir / "alone.wav", with_option = dir / "option.wav";
    const Outcome a =
        run_program({c.module.string(), "--export", alone.string(), "--to", "300"}, tmpdir);
    const Outcome b = run_program(
        {"--module", c.module.string(), "--export", with_option.string(), "--to", "300"}, tmpdir);
    EXPECT_EQ(a.status, c.status) << c.module << "\n" << a.err;
    EXPECT_EQ(b.status, c.status) << c.module << "\n" << b.err;
    EXPECT_EQ(a.err, b.err) << c.module;
    if (c.status != 0) {
      EXPECT_NE(a.err.find(c.module.string()), std::string::npos) << a.err;
      continue;
    }
    EXPECT_EQ(a.err, "");
    EXPECT_FALSE(wav_is_silent(alone));
    EXPECT_TRUE(bytes_of(alone) == bytes_of(with_option));
    EXPECT_FALSE(bytes_of(alone) == bytes_of(embedded)) << "the module named was not played";
  }
}

TEST_F(ModuleOptionTest, ModulesFromTheWildPlay) {
  const fs::path folder = "/usr/share/games/tecnoballz/musics";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "Debian's tecnoballz-data is not installed";
  int played = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".mod") continue;
    const std::vector<char> m = bytes_of(e.path());
    const std::string signature = m.size() >= 1084 ? std::string(&m[1080], 4) : std::string();
    const bool known_layout = signature == "M.K." || signature == "FLT4" || signature == "6CHN" ||
                              signature == "8CHN" || signature == "OCTA";
    const fs::path wav = dir / (e.path().stem().string() + ".wav");
    const Outcome o =
        run_program({"--module", e.path().string(), "--export", wav.string()}, tmpdir);
    EXPECT_EQ(o.status, 0) << e.path() << "\n" << o.err;
    EXPECT_EQ(fs::file_size(wav), WholeShowWavBytes) << e.path();
    // A file of another format is read as the old 15-sample layout and may be silent; every file
    // of a known layout makes sound.
    if (known_layout) {
      EXPECT_FALSE(wav_is_silent(wav)) << e.path();
    }
    played += known_layout;
    fs::remove(wav);
  }
  EXPECT_GE(played, 10);
}

}  // namespace
}  // namespace mode13
