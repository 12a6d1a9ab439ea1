// The live window as a user meets it: no display, a scale that does not fit, a start at a moment,
// and screenshots that are the exported frames byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/png_frame.h"
#include "host/screenshot.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A child process with its own environment changes and folder; stdout and stderr go to files.
class Child {
 public:
  Child(const std::string& exe, const std::vector<std::string>& args, const fs::path& folder,
        const std::vector<std::string>& env, const std::vector<std::string>& unset = {})
      : out_(folder / ("child-" + std::to_string(++serial()) + ".out")),
        err_(folder / ("child-" + std::to_string(serial()) + ".err")) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    for (const auto& e : env) {
      const auto eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    for (const auto& u : unset) ::unsetenv(u.c_str());
    if (!std::freopen(out_.c_str(), "w", stdout) || !std::freopen(err_.c_str(), "w", stderr))
      ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ~Child() {
    if (pid_ > 0 && status_ < -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove(out_);
    fs::remove(err_);
  }
  // The exit status (128 + a signal), killing it after `limit`.
  int wait(std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (status_ < -1) {
      int w = 0;
      if (::waitpid(pid_, &w, WNOHANG) == pid_)
        status_ = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
      else if (std::chrono::steady_clock::now() > deadline) ::kill(pid_, SIGKILL);
      else std::this_thread::sleep_for(5ms);
    }
    return status_;
  }
  bool running() {
    int w = 0;
    if (status_ < -1 && ::waitpid(pid_, &w, WNOHANG) == pid_)
      status_ = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    return status_ < -1;
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  static int& serial() {
    static int n = 0;
    return n;
  }
  fs::path out_, err_;
  pid_t pid_ = -1;
  int status_ = -2;
};

struct LiveWindow : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-live-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override { fs::remove_all(dir); }
  bool tmpdir_empty() const { return fs::directory_iterator(tmpdir) == fs::directory_iterator(); }
  Child mode13(const std::vector<std::string>& args, std::vector<std::string> env,
               const std::vector<std::string>& unset = {}) {
    env.push_back("TMPDIR=" + tmpdir.string());
    return Child(MODE13_EXE, args, dir, env, unset);
  }
};

std::size_t lines(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST_F(LiveWindow, WithoutADisplayItSaysSoInOneLineAndStartsNothing) {
  // No X or Wayland server and no driver asked for: SDL would fall back to an offscreen one.
  Child c =
      mode13({}, {"SDL_AUDIODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(c.wait(), 1);
  const std::string err = c.err();
  EXPECT_EQ(lines(err), 1u) << err;
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_NE(err.find("--frames"), std::string::npos) << err;
  EXPECT_NE(err.find("--export"), std::string::npos) << err;
  EXPECT_TRUE(tmpdir_empty()) << "the show was started";
}

TEST_F(LiveWindow, AScaleLargerThanTheDisplayNamesTheLargestThatFits) {
  Child c = mode13({"--scale", "16"}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(c.wait(), 2);
  const std::string err = c.err();
  EXPECT_EQ(lines(err), 1u) << err;
  // SDL's dummy display is 1024 x 768: three times 320 x 240 fits.
  EXPECT_NE(err.find("--scale 16"), std::string::npos) << err;
  EXPECT_NE(err.find("3 is the largest that fits"), std::string::npos) << err;
  EXPECT_TRUE(tmpdir_empty());
}

TEST_F(LiveWindow, FromAMomentNearTheEndPlaysThereToTheEndAndExitsZero) {
  // The last second: a real-time run with the dummy drivers' clock that ends by itself.
  Child c = mode13({"--from", "48.5s"}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(c.wait(60s), 0) << c.err();
  EXPECT_EQ(c.err(), "");
  EXPECT_TRUE(tmpdir_empty());
}

TEST_F(LiveWindow, AScreenshotIsTheExportedFrameUnderAFreeNameAndReplacesNothing) {
  const fs::path ref = dir / "ref.png";
  Child r = mode13({"--frame", "1501", "--png", ref.string()}, {});
  ASSERT_EQ(r.wait(), 0) << r.err();
  FrameImage frame;
  ASSERT_TRUE(read_frame_png(ref.string(), frame));
  const fs::path shots = dir / "shots";
  fs::create_directories(shots);
  // The name is taken by a link to a file of someone else's: neither is touched.
  std::ofstream(dir / "theirs") << "keep";
  fs::create_symlink(dir / "theirs", shots / "mode13-frame-01501.png");
  const Screenshot a = save_screenshot(shots.string(), 1501, frame);
  const Screenshot b = save_screenshot(shots.string(), 1501, frame);
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(fs::path(a.path).filename(), "mode13-frame-01501-2.png");
  EXPECT_EQ(fs::path(b.path).filename(), "mode13-frame-01501-3.png");
  EXPECT_EQ(read_file(a.path), read_file(ref));
  EXPECT_EQ(read_file(b.path), read_file(ref));
  EXPECT_EQ(read_file(dir / "theirs"), "keep");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(shots)) files += !e.is_symlink();
  EXPECT_EQ(files, 2u) << "a temporary file was left";
  // A folder that cannot take it: one reason, nothing written.
  const Screenshot c = save_screenshot((dir / "missing").string(), 7, frame);
  EXPECT_TRUE(c.path.empty());
  EXPECT_NE(c.error.find("mode13-frame-00007.png"), std::string::npos) << c.error;
}

}  // namespace
}  // namespace mode13
