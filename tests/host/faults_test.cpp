// The program when the machine around it fails: no audio device, no display, a signal or a closed
// window at any moment, an export into a full or read-only place, a temporary folder that is not
// there or cannot be written.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef MODE13_TEST_X11
#include <X11/Xlib.h>
#endif

#include "host/export/png_pool.h"
#include "program_run.h"
#include "x_server.h"

namespace mode13 {
namespace {

using namespace mode13::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Faults : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-faults-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  std::vector<fs::path> mounts;
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override {
    for (const auto& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
    fs::remove_all(dir);
  }
  // A small tmpfs at dir/name; empty when this process may not mount one.
  fs::path small_filesystem(const std::string& name, const std::string& size,
                            bool read_only = false) {
    const fs::path at = dir / name;
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", read_only ? MS_RDONLY : 0,
                ("size=" + size).c_str()) != 0) {
      std::cout << "[ SKIPPED  ] cannot mount a tmpfs here (" << std::strerror(errno) << ")\n";
      return {};
    }
    mounts.push_back(at);
    return at;
  }
  std::vector<std::string> names_in(const fs::path& d) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    return names;
  }
};

const RunSettings DummyDrivers{{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, {}, false};

TEST_F(Faults, NoDisplayIsAClearErrorThatNamesTheHeadlessOptions) {
  RunSettings s{{"SDL_VIDEODRIVER=no-such-driver", "SDL_AUDIODRIVER=dummy"}, {}, false};
  const Outcome r = run_program({}, tmpdir, s);
  EXPECT_TRUE(r.exited && r.status == 1) << r.err;
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("--frames"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--export"), std::string::npos) << r.err;
  EXPECT_TRUE(directory_empty(tmpdir));
}

TEST_F(Faults, LiveWithoutAnAudioDevicePlaysToItsEndAfterOneWarning) {
  RunSettings s{{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=no-such-driver"}, {}, false};
  const Outcome r = run_program({}, tmpdir, s);
  EXPECT_TRUE(r.exited && r.status == 0) << "status " << r.status << ", signal " << r.signal << "\n"
                                         << r.err;
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("no audio device"), std::string::npos) << r.err;
  EXPECT_TRUE(directory_empty(tmpdir));
}

// A headless run stopped at several moments of its show: each signal ends it with 128 + the
// signal, no temporary module file and no export left behind, and no frame made after it. The
// signal is sent while the program is frozen (SIGSTOP); once it goes on (SIGCONT), the thread that
// takes the signal may be scheduled after the thread that writes the frames, which meanwhile
// writes what it already has in hand. So the frames written after the signal are at most those in
// hand and the file being written, a bound far below the rest of the show that a run going on
// would write.
TEST_F(Faults, ASignalAtAnyMomentOfAHeadlessRunShutsItDownInOrder) {
  int caught = 0;
  for (const int sig : {SIGINT, SIGTERM}) {
    for (const auto delay : {0ms, 30ms, 100ms, 300ms}) {
      const fs::path frames = dir / "frames", wav = dir / "out" / "show.wav";
      fs::remove_all(frames);
      fs::create_directories(wav.parent_path());
      Program p({"--frames", frames.string(), "--export", wav.string()}, tmpdir);
      ASSERT_TRUE(p.wait_for_show_start(tmpdir)) << p.wait().err;
      std::this_thread::sleep_for(delay);
      if (!freeze(p)) {
        // The show was over first; a moment that late is no test.
        EXPECT_GT(delay, 0ms) << "the run ended before its first moment";
        fs::remove(wav);
        continue;
      }
      const std::size_t frames_then = fs::exists(frames) ? names_in(frames).size() : 0;
      const std::size_t in_hand = FramePngPool::frames_in_hand(FramePngPool::default_workers());
      p.send(sig);
      p.send(SIGCONT);
      const Outcome r = p.wait(120s);
      // Frozen with every frame written, the run may have been past its last look for a stop,
      // writing nothing more but closing down: it then ends as a finished run, its export whole.
      if (frames_then == 3466 && r.exited && r.status == 0) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(fs::file_size(wav), WholeShowWavBytes);
        EXPECT_TRUE(directory_empty(tmpdir));
        fs::remove(wav);
        continue;
      }
      ++caught;
      EXPECT_TRUE(r.exited) << "killed by signal " << r.signal << "\n" << r.err;
      EXPECT_EQ(r.status, 128 + sig) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(directory_empty(tmpdir))
          << "signal " << sig << " after " << delay.count() << " ms";
      EXPECT_TRUE(directory_empty(wav.parent_path())) << "an export was left behind";
      EXPECT_LE(names_in(frames).size(), frames_then + in_hand + 1)
          << "the run went on after the signal";
      // Too late a moment to tell a run that went on from one that stopped: not counted.
      if (frames_then + in_hand + 1 >= 3466) --caught;
    }
  }
  EXPECT_GE(caught, 2);
}

TEST_F(Faults, LiveRunStoppedBySignalsAtSeveralMomentsShutsDownInOrder) {
  const std::pair<int, std::chrono::milliseconds> moments[] = {
      {SIGINT, 0ms}, {SIGTERM, 0ms}, {SIGINT, 200ms}, {SIGTERM, 1500ms}};
  for (const auto& [sig, delay] : moments) {
    Program p({}, tmpdir, DummyDrivers);
    ASSERT_TRUE(p.wait_for_show_start(tmpdir)) << p.wait().err;
    std::this_thread::sleep_for(delay);
    p.send(sig);
    const Outcome r = p.wait(60s);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.status, 128 + sig) << "after " << delay.count() << " ms\n" << r.err;
    EXPECT_TRUE(directory_empty(tmpdir)) << "signal " << sig << " after " << delay.count() << " ms";
  }
}

#ifdef MODE13_TEST_X11
// A tiny X client: finds the window whose title begins with "mode13" and asks it to close, as a
// window manager does.
Window window_named(::Display* d, Window w, const char* name) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    const bool match = std::strncmp(title, name, std::strlen(name)) == 0;
    XFree(title);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = window_named(d, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

bool close_window(const std::string& display, const char* name) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const Window w = window_named(d, DefaultRootWindow(d), name);
  if (w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
  }
  XCloseDisplay(d);
  return w != 0;
}

TEST_F(Faults, LiveWindowClosedAtSeveralMomentsEndsTheShowInOrder) {
  XServer x;
  if (x.display.empty()) GTEST_SKIP() << "Xvfb is not there to give the window a display";
  for (const auto delay : {0ms, 1000ms}) {
    // The software renderer: no GL driver threads in the way of the thread sanitizer.
    RunSettings s{{"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER=software",
                   "SDL_FRAMEBUFFER_ACCELERATION=0"},
                  {"SDL_VIDEODRIVER"},
                  false};
    // Under AddressSanitizer: the X and D-Bus client libraries keep a few allocations for the
    // process's life (some in libraries already unloaded at exit, which no suppression can name).
    const char* asan = std::getenv("ASAN_OPTIONS");
    s.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    Program p({}, tmpdir, s);
    ASSERT_TRUE(p.wait_for_show_start(tmpdir)) << p.wait().err;
    std::this_thread::sleep_for(delay);
    const bool closed =
        p.wait_while_running_until([&] { return close_window(x.display, "mode13"); });
    ASSERT_TRUE(closed) << "no window named mode13 appeared\n" << p.wait().err;
    // Far less than the show's 49.5 seconds: it was the close that ended it.
    const Outcome r = p.wait(30s);
    EXPECT_FALSE(r.hung) << "the show went on after its window was closed";
    EXPECT_TRUE(r.exited && r.status == 0)
        << "status " << r.status << ", signal " << r.signal << "\n"
        << r.err;
    EXPECT_TRUE(directory_empty(tmpdir)) << "closed after " << delay.count() << " ms";
  }
}

// An X server without direct rendering (Xvfb) has no graphics processor to give: the window draws
// its own pixels without loading any OpenGL to find that out, unless a renderer is named.
TEST_F(Faults, LiveWindowOnADisplayWithoutAGraphicsProcessorLoadsNoOpenGl) {
  XServer x;
  if (x.display.empty()) GTEST_SKIP() << "Xvfb is not there to give the window a display";
  if (fs::exists("/dev/nvidiactl")) GTEST_SKIP() << "an NVIDIA device is here: the window asks GL";
  const auto opengl_loaded = [](pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
      if (line.find("libGL") != std::string::npos || line.find("_dri.so") != std::string::npos)
        return true;
    return false;
  };
  for (const bool named : {false, true}) {
#ifdef __SANITIZE_THREAD__
    // Mesa's OpenGL threads are not the thread sanitizer's to judge.
    if (named) continue;
#endif
    RunSettings s{{"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"},
                  {"SDL_VIDEODRIVER", "SDL_FRAMEBUFFER_ACCELERATION"},
                  false};
    if (named) s.environment.push_back("SDL_RENDER_DRIVER=opengl");
    else s.unset.push_back("SDL_RENDER_DRIVER");
    const char* asan = std::getenv("ASAN_OPTIONS");
    s.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    Program p({}, tmpdir, s);
    // The title tells the time once the window draws: its way of drawing is settled by then. One
    // connection for all the looking, so as not to fill the server's table of clients.
    // A window can go while it is looked at (SDL makes the window anew for OpenGL): that error is
    // no fault of the program's.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    ::Display* d = XOpenDisplay(x.display.c_str());
    ASSERT_TRUE(d);
    const bool drawing = p.wait_while_running_until(
        [&] { return window_named(d, DefaultRootWindow(d), "mode13 - ") != 0; });
    XCloseDisplay(d);
    ASSERT_TRUE(drawing) << "the window did not draw\n" << p.wait().err;
    EXPECT_EQ(opengl_loaded(p.pid()), named) << (named ? "OpenGL named" : "nothing named");
    ASSERT_TRUE(close_window(x.display, "mode13"));
    const Outcome r = p.wait(30s);
    EXPECT_TRUE(r.exited && r.status == 0) << "status " << r.status << "\n" << r.err;
  }
}
#else
TEST_F(Faults, LiveWindowClosedAtSeveralMomentsEndsTheShowInOrder) {
  GTEST_SKIP() << "built without Xlib (libx11-dev), which the test's X client needs";
}
#endif

// An export that runs out of room, or cannot be made at all, is one clear line, exit 1, and leaves
// nothing under its name or its temporary name.
TEST_F(Faults, AnExportIntoAFullOrReadOnlyPlaceFailsCleanly) {
  const fs::path full = small_filesystem("full", "1m");
  const fs::path read_only = small_filesystem("read-only", "1m", true);
  if (full.empty() || read_only.empty())
    GTEST_SKIP() << "needs a small tmpfs, which only root may mount";
  struct Case {
    std::vector<std::string> args;
    fs::path place;
    const char* reason;
  } cases[] = {
      {{"--export", (full / "show.wav").string()}, full, "No space left on device"},
      {{"--export", (full / "show.mkv").string()}, full, "show.mkv"},
      {{"--frames", (full / "frames").string()}, full, "No space left on device"},
      {{"--frame", "1501", "--png", (read_only / "frame.png").string()},
       read_only,
       "Read-only file system"},
      {{"--export", (read_only / "show.wav").string()}, read_only, "Read-only file system"},
  };
  for (const Case& c : cases) {
    const Outcome r = run_program(c.args, tmpdir);
    EXPECT_TRUE(r.exited && r.status == 1) << c.args[1] << ": status " << r.status << "\n" << r.err;
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.place.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // What fits of the frames stays, each whole; a file that did not fit is not there at all.
    if (fs::exists(c.place / "frames")) {
      for (const auto& name : names_in(c.place / "frames")) {
        const fs::path png = c.place / "frames" / name;
        std::ifstream in(png, std::ios::binary);
        in.seekg(-12, std::ios::end);
        char tail[12] = {};
        in.read(tail, 12);
        ASSERT_EQ(std::string(tail + 4, 4), "IEND") << png << " is cut off";
      }
      fs::remove_all(c.place / "frames");
    }
    EXPECT_TRUE(directory_empty(c.place)) << c.args[1] << " left a file behind";
    EXPECT_TRUE(directory_empty(tmpdir));
  }
}

// The show's own music needs its temporary file; without it the show plays silently after one line.
TEST_F(Faults, ATemporaryFolderThatCannotTakeTheModuleLeavesTheShowSilent) {
  std::ofstream(dir / "a-file") << "x";
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  fs::create_directories(dir / "out");
  fs::permissions(dir / "out", fs::perms::all);
  struct Case {
    fs::path temp;
    const char* says;
    bool as_nobody;
  } cases[] = {
      {dir / "missing", "cannot make the temporary module file there: No such file or directory",
       false},
      {dir / "a-file", "cannot make the temporary module file there: Not a directory", false},
      // Root may write anywhere: this one runs without root's privileges.
      {dir / "locked", "cannot make the temporary module file there: Permission denied",
       ::geteuid() == 0},
  };
  for (const Case& c : cases) {
    const fs::path wav = dir / "out" / "show.wav";
    RunSettings s;
    s.as_nobody = c.as_nobody;
    // The helper's own TMPDIR is the one under test.
    s.environment.push_back("TMPDIR=" + c.temp.string());
    const Outcome r = run_program({"--export", wav.string()}, tmpdir, s);
    ASSERT_NE(r.status, 126) << "could not drop root's privileges";
    EXPECT_TRUE(r.exited && r.status == 0) << c.temp << "\n" << r.err;
    EXPECT_EQ(r.err,
              "mode13: " + c.temp.string() + ": " + c.says + ": the show plays without music\n");
    EXPECT_EQ(fs::file_size(wav), WholeShowWavBytes);
    EXPECT_TRUE(wav_is_silent(wav)) << c.temp;
  }
  EXPECT_TRUE(directory_empty(dir / "locked"));

  // A folder too full for the whole module: the file is cut short, said once, and still removed.
  const fs::path small = small_filesystem("small", "8k");
  if (small.empty())
    GTEST_SKIP() << "a full temporary folder needs a small tmpfs, which only root may mount";
  const fs::path wav = dir / "out" / "show.wav";
  RunSettings s;
  s.environment.push_back("TMPDIR=" + small.string());
  const Outcome r = run_program({"--export", wav.string()}, tmpdir, s);
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("could not be written in full"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(wav), WholeShowWavBytes);
  EXPECT_TRUE(directory_empty(small));
}

}  // namespace
}  // namespace mode13
