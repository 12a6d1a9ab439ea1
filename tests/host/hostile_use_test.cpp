// The program used as a careless or hostile user would: links, devices and pipes where its outputs
// go, pipes and folders where its module should be, signals at awkward moments, limits on file size
// and descriptors, and names that are empty or hold control characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/png_frame.h"
#include "program_run.h"

namespace mode13 {
namespace {

using namespace mode13::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool is_frame_png(const fs::path& p) {
  FrameImage f;
  return read_frame_png(p.string(), f);
}

fs::perms permissions_of(const fs::path& p) { return fs::symlink_status(p).permissions(); }

// Whether process `pid` has `path` open.
bool has_open(pid_t pid, const fs::path& path) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (fs::read_symlink(e.path(), ec) == path) return true;
  }
  return false;
}

struct HostileUse : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-hostile-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  fs::path out = dir / "out";  // where the outputs go
  void SetUp() override {
    fs::create_directories(tmpdir);
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);  // for the runs without root's privileges too
  }
  void TearDown() override { fs::remove_all(dir); }
  // Names in `out` that the program did not ask for: temporary files left behind.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().filename().string().starts_with("."))
        names.push_back(e.path().filename().string());
    return names;
  }
  fs::path fifo(const std::string& name) const {
    const fs::path p = dir / name;
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << std::strerror(errno);
    return p;
  }
};

// What is at an output's name before the run is replaced only by a complete new file: a link is
// replaced, never followed; a file the write cannot complete stays as it was; an existing file's
// permissions stay.
TEST_F(HostileUse, AnOutputReplacesWhatIsAtItsNameOnlyWhenCompleteAndNeverFollowsALink) {
  const fs::path victim = dir / "victim";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path target;
    enum { Link, PrivateFile } before;
    RunSettings settings;
    int status;
    const char* says;  // in the one line on stderr, if any
  } cases[] = {
      // clang-format off
      {"PngOverALink", {"--frame", "5", "--png", (out / "l.png").string()}, out / "l.png",
       Case::Link, {}, 0, ""},
      {"FramesOverALink", {"--frames", out.string()}, out / "frame-00001.png",
       Case::Link, {}, 1, "is a folder"},
      {"WavOverALink", {"--export", (out / "l.wav").string()}, out / "l.wav",
       Case::Link, {}, 0, ""},
      {"PngOverAPrivateFile", {"--frame", "5", "--png", (out / "p.png").string()}, out / "p.png",
       Case::PrivateFile, {}, 0, ""},
      {"WavOverAPrivateFile", {"--export", (out / "p.wav").string()}, out / "p.wav",
       Case::PrivateFile, {}, 0, ""},
      // A file size limit smaller than a frame (and a module read in place, not copied): the old
      // file stays whole.
      {"PngPastTheFileSizeLimit",
       {"--module", (fs::path(MODE13_SOURCE_DIR) / "assets" / "module.mod").string(),
        "--frame", "5", "--png", (out / "p.png").string()}, out / "p.png",
       Case::PrivateFile, {{}, {}, false, {{RLIMIT_FSIZE, 100}}}, 128 + SIGXFSZ, "File too large"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(victim) << "victim\n";
    if (c.before == Case::Link) {
      fs::create_symlink(victim, c.target);
    } else {
      std::ofstream(c.target) << "old\n";
      fs::permissions(c.target, fs::perms::owner_read | fs::perms::owner_write);
    }
    // Under --frames, a folder at the second frame's name ends the run there.
    if (c.args[0] == "--frames") fs::create_directory(out / "frame-00002.png");

    const Outcome r = run_program(c.args, tmpdir, c.settings);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.says) {
      EXPECT_EQ(lines_of(r.err), 1u) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(contents_of(victim), "victim\n") << "a link was followed";
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    EXPECT_TRUE(directory_empty(tmpdir));
    EXPECT_FALSE(fs::is_symlink(c.target));
    if (c.status != 0 && c.before == Case::PrivateFile) {
      EXPECT_EQ(contents_of(c.target), "old\n")
          << "the old file was touched before the new one was whole";
    } else if (c.target.extension() == ".png") {
      EXPECT_TRUE(is_frame_png(c.target));
    } else {
      EXPECT_EQ(fs::file_size(c.target), WholeShowWavBytes);
    }
    if (c.before == Case::PrivateFile) {
      EXPECT_EQ(permissions_of(c.target), fs::perms::owner_read | fs::perms::owner_write);
    }
  }
}

// A character device or a pipe named as the output is written to as it stands: never replaced, and
// never removed when the write fails (root may unlink a device node).
TEST_F(HostileUse, AFrameToADeviceOrPipeIsWrittenThroughAndNothingIsRemoved) {
  struct Case {
    fs::path target;
    int status;
    const char* says;
  } cases[] = {
      {"/dev/full", 1, "/dev/full: No space left on device"},
      {"/dev/null", 0, ""},
      {"/dev/stdout", 0, ""},  // the helper's stdout is /dev/null
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto before = fs::symlink_status(c.target).type();
    const Outcome r = run_program({"--frame", "5", "--png", c.target.string()}, tmpdir);
    EXPECT_TRUE(r.exited && r.status == c.status) << r.status << "\n" << r.err;
    EXPECT_EQ(r.err, *c.says ? "mode13: " + std::string(c.says) + "\n" : "");
    EXPECT_EQ(fs::symlink_status(c.target).type(), before) << "what was there is gone";
    EXPECT_TRUE(directory_empty(tmpdir));
  }
  // Through a pipe comes exactly the frame's file.
  const fs::path pipe = fifo("frame.pipe"), file = out / "frame.png";
  ASSERT_EQ(run_program({"--frame", "5", "--png", file.string()}, tmpdir).status, 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Outcome r = run_program({"--frame", "5", "--png", pipe.string()}, tmpdir);
  std::string got(64 * 1024, '\0');
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(got, contents_of(file));
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// Each signal that ends a run does it in order: 128 + the signal, not a word, the temporary module
// file and the export's temporary file removed. The run is held where it waits for a reader of the
// pipe its frame goes to, so the signal always finds it running. (SIGXFSZ, which also says which
// file grew too large, has its own test below.)
TEST_F(HostileUse, HangupAndBrokenPipeEndARunInOrderLikeAnInterrupt) {
  const fs::path pipe = fifo("frame.pipe");
  for (const int sig : {SIGHUP, SIGPIPE, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    Program p({"--frame", "3000", "--png", pipe.string(), "--export", (out / "show.wav").string()},
              tmpdir);
    ASSERT_TRUE(p.wait_while_running_until([&] { return p.catches_stop_signals(); }))
        << p.wait().err;
    p.send(sig);
    const Outcome r = p.wait(120s);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal << "\n" << r.err;
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(directory_empty(tmpdir)) << "the temporary module file was left";
    EXPECT_TRUE(directory_empty(out)) << "the export's temporary file was left";
  }
}

// An export past the file size limit (ulimit -f) says so in one line and leaves nothing.
TEST_F(HostileUse, AnExportPastTheFileSizeLimitIsOneLineAndLeavesNothing) {
  for (const char* name : {"show.wav", "show.mkv"}) {
    SCOPED_TRACE(name);
    RunSettings limited;
    limited.limits = {{RLIMIT_FSIZE, 1024 * 1024}};
    std::vector<std::string> args = {"--export", (out / name).string()};
    if (fs::path(name).extension() == ".mkv") args.insert(args.end(), {"--size", "320x240"});
    const Outcome r = run_program(args, tmpdir, limited);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find((out / name).string() + ": cannot be written: File too large"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(directory_empty(out));
    EXPECT_TRUE(directory_empty(tmpdir));
  }
}

// A module named on the command line that cannot be read at all is refused: one line, exit 1,
// nothing written. A pipe that nobody writes into neither holds the run nor plays silence.
TEST_F(HostileUse, AModuleThatCannotBeReadAtAllIsRefusedBeforeAnythingIsWritten) {
  fs::create_directory(dir / "folder.mod");
  std::ofstream(dir / "empty.mod").close();
  std::ofstream(dir / "locked.mod") << std::string(2000, 'x');
  fs::permissions(dir / "locked.mod", fs::perms::owner_write);
  struct Case {
    fs::path module;
    std::string says;
    bool as_nobody;
  } cases[] = {
      {dir / "missing.mod", "cannot be opened: No such file or directory", false},
      {dir / "folder.mod", "is a folder, not a module file", false},
      {dir / "empty.mod", "is empty", false},
      // Root reads any file whatever its mode: this one runs without root's privileges.
      {dir / "locked.mod", "cannot be opened: Permission denied", ::geteuid() == 0},
      {fifo("nobody-writes.pipe"), "nothing could be read from it", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    RunSettings s;
    s.as_nobody = c.as_nobody;
    const Outcome r =
        run_program({"--module", c.module.string(), "--frames", (out / "frames").string(),
                     "--export", (out / "show.wav").string()},
                    tmpdir, s);
    ASSERT_NE(r.status, 126) << "could not drop root's privileges";
    EXPECT_FALSE(r.hung);
    EXPECT_TRUE(r.exited && r.status == 1) << r.status << "\n" << r.err;
    EXPECT_EQ(r.err, "mode13: " + c.module.string() + ": " + c.says + "\n");
    EXPECT_FALSE(fs::exists(out / "show.wav"));
    EXPECT_TRUE(!fs::exists(out / "frames") || directory_empty(out / "frames"));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(directory_empty(tmpdir));
  }
}

// A module pipe whose writer never writes holds the run only until a signal: the first one ends it.
TEST_F(HostileUse, ARunWaitingOnAModulePipeEndsAtTheFirstSignal) {
  const fs::path pipe = fifo("silent-writer.pipe");
  // Held open for writing (and reading, so the open does not wait) by the test, never written.
  const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Program p({"--module", pipe.string(), "--export", (out / "show.wav").string()}, tmpdir);
    // Once the program's own descriptor is there (the test's is closed by the exec), it reads.
    ASSERT_TRUE(p.wait_while_running_until([&] {
      return p.catches_stop_signals() && has_open(p.pid(), pipe);
    })) << p.wait().err;
    p.send(sig);
    const Outcome r = p.wait(120s);
    EXPECT_FALSE(r.hung) << "a first signal did not end the run";
    EXPECT_TRUE(r.exited && r.status == 128 + sig) << r.status << " signal " << r.signal << "\n"
                                                   << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(directory_empty(out));
  }
  ::close(writer);
}

// Mistakes on the command line are usage errors (exit 2) and every message is one line, whatever
// the names in it hold.
TEST_F(HostileUse, UsageMistakesAreOneLineAndExitTwo) {
  const std::string png = (out / "f.png").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--export", ""}, 2, "--export: the name is empty"},
      {{"--frames", ""}, 2, "--frames: the name is empty"},
      {{"--module", "", "--frame", "5", "--png", png}, 2, "--module: the name is empty"},
      {{"--frame", "5", "--png", ""}, 2, "--png: the name is empty"},
      {{"--export", (out / "show.avi").string()}, 2, "unknown export format .avi"},
      {{"--export", (out / "show").string()}, 2, "unknown export format (no extension)"},
      {{"--frame", "0x10", "--png", png}, 2, "--frame: 0x10 is not a number"},
      {{"--frame", "1e1", "--png", png}, 2, "--frame: 1e1 is not a number"},
      {{"--scale", "abc"}, 2, "--scale: abc is not a number"},
      {{"--frame", "5", "--png", (out / "no\nsuch" / "f.png").string()},
       1,
       "no\\nsuch/f.png: No such file"},
      {{"--frame", "5", "--png", (out / "bell\a\x1b[2J" / "f.png").string()},
       1,
       "bell\\x07\\x1b[2J/f.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const Outcome r = run_program(c.args, tmpdir);
    EXPECT_TRUE(r.exited && r.status == c.status) << r.status << "\n" << r.err;
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("mode13: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(directory_empty(out));
    EXPECT_TRUE(directory_empty(tmpdir));
  }
}

// With every descriptor in use the temporary module file cannot be made; the line names the limit.
TEST_F(HostileUse, TheDescriptorLimitIsNamedWhenItKeepsTheMusicOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own, which four do not leave";
#endif
  RunSettings few;
  few.limits = {{RLIMIT_NOFILE, 4}};
  const Outcome r = run_program({"--export", (out / "show.wav").string()}, tmpdir, few);
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
  EXPECT_EQ(
      r.err,
      "mode13: " + tmpdir.string() +
          ": cannot make the temporary module file there: Too many open files: the show plays "
          "without music\n");
  EXPECT_TRUE(directory_empty(tmpdir));
}

}  // namespace
}  // namespace mode13
