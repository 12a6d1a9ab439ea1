// The faults users met, each run as they ran it (a shell, a child process, a private mount
// namespace for the cases that need their own /dev, /proc or a small disk): what was kept, what
// was written and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/common/png_frame.h"
#include "host/window/screenshot.h"
#include "program_run.h"

namespace mode13 {
namespace {

using namespace mode13::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests run the built program in throwaway folders and judge it from outside: exit status,
// output, and the files left behind. Outputs go to `work`, while `tmpdir` is handed to the program
// for its temporary files, so a leftover in either place can be told apart. The two table tests
// call `fresh_work` before each row but do not clear `tmpdir`, so a file one row leaves there also
// fails the emptiness check of the rows after it. The process id in the path keeps test processes
// running at once out of each other's folders.
struct Reproducers : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-reproducers-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  fs::path work = dir / "work";  // where each run works and writes
  void SetUp() override {
    fs::create_directories(tmpdir);
    fs::create_directories(work);
  }
  void TearDown() override { fs::remove_all(dir); }
  void fresh_work() {
    fs::remove_all(work);
    fs::create_directories(work);
  }
  // Names beginning with a dot in `d`: temporary files left behind.
  static std::vector<std::string> hidden_in(const fs::path& d) {
    std::vector<std::string> names;
    // Recursive, so a temporary file inside a frame folder such as `fr` is found too. The test
    // looks at the last path component, so a dot higher up the path does not count.
    for (const auto& e : fs::recursive_directory_iterator(d))
      if (e.path().filename().string().starts_with(".")) names.push_back(e.path().string());
    return names;
  }
};

// Runs `script` with sh in `cwd`, with $M the program, $VIDEO its video module and $MOD the show's
// module.
Outcome run_script(const std::string& script, const fs::path& cwd, const fs::path& tmpdir) {
  const fs::path program = MODE13_EXE;
  RunSettings s;
  s.program = "sh";
  // The paths travel as environment variables, so a script can write "$M" whatever characters the
  // path holds, and an inner shell started by `unshare` inherits them.
  s.environment = {"M=" + program.string(),
                   "VIDEO=" + (program.parent_path() / "mode13-video.so").string(),
                   "MOD=" MODE13_SOURCE_DIR "/assets/module.mod"};
  Program p({"-c", "cd '" + cwd.string() + "' && " + script}, tmpdir, s);
  return p.wait(180s);
}

// Whether this process may make a private mount namespace and mount in it, and why not.
std::string why_no_namespace() {
  // The probe runs once, on the first call, and its answer is kept for the rest of the process.
  static const std::string why = [] {
    RunSettings s;
    s.program = "unshare";
    // Tries the real operation instead of looking at the user id, since containers may refuse a
    // mount even to root. The tmpfs goes away with the namespace, so the machine's own /mnt is
    // untouched.
    const Outcome r = run_program({"-m", "sh", "-c", "mount -t tmpfs tmpfs /mnt"}, "/tmp", s);
    return r.exited && r.status == 0 ? std::string()
                                     : "cannot make a private mount namespace here (" + r.err + ")";
  }();
  return why;
}

// One row of the table: a shell script, how it is to end, and a check of what it left. The flag
// for sanitizers comes last with a default, so most rows leave it out.
struct ScriptCase {
  const char* name;
  std::string script;
  bool in_namespace;  // run inside `unshare -m`: it mounts over /dev, /proc or a folder of its own
  // The status of the script as a whole, not of each run in it. A script that ends by echoing "$?"
  // expects 0 here even when its runs fail, and its check reads the printed statuses instead.
  int status;
  std::function<void(const fs::path& work, const Outcome& r)> check;
  // A sanitizer's runtime reads /proc at start and reserves terabytes of address space for its
  // shadow: a case that takes either away tests the sanitizer, not the program.
  bool takes_what_a_sanitizer_needs = false;
};

TEST_F(Reproducers, EachFaultAsTheUserMetItNowHolds) {
  const std::string old_log = "old\n";
  const std::vector<ScriptCase> cases = {
      {"the card log to /dev/stdout, a link in a private /dev, goes to stdout and keeps the link",
       "mount -t tmpfs tmpfs /dev && mknod /dev/null c 1 3 && ln -s /proc/self/fd/1 /dev/stdout "
       "&& \"$M\" --frame 1 --png /dev/null --card-log /dev/stdout > log.txt; rc=$?; "
       "test -L /dev/stdout && echo still-a-link; exit $rc",
       true, 0,
       [](const fs::path& w, const Outcome& r) {
         // The program's stdout goes to log.txt, so what the test catches is the script's own
         // echo. `rc` is saved first because `test` and `echo` would overwrite "$?".
         EXPECT_NE(r.out.find("still-a-link"), std::string::npos) << r.out;
         // `rfind` from position 0 is a prefix test: the log must begin with this line, with
         // nothing printed ahead of it.
         EXPECT_EQ(contents_of(w / "log.txt").rfind("0 0 out8 RegisterSelect Reset 4C\n", 0), 0u);
       }},
      {"the card log to /dev/null and to a FIFO with a reader, as --png writes them",
       "\"$M\" --frame 2 --png /dev/null --card-log /dev/null || exit 9; mkfifo f; "
       "wc -l < f > lines & \"$M\" --frame 2 --png /dev/null --card-log f; rc=$?; wait; exit $rc",
       false, 0,
       [](const fs::path& w, const Outcome&) {
         // `wc` reaches its count when the writer closes the FIFO, and the script's `wait` makes
         // sure that `lines` is complete before it is read here.
         EXPECT_GT(std::stoul(contents_of(w / "lines")), 1000u);
         EXPECT_TRUE(fs::is_fifo(w / "f"));
       }},
      {"a card log that fills the disk keeps the old log and says where",
       "mkdir full && mount -t tmpfs -o size=64k tmpfs full && echo old > full/c.log && "
       "\"$M\" --frame 3466 --png /dev/null --card-log full/c.log; rc=$?; cat full/c.log; "
       "ls -A full; exit $rc",
       true, 1,
       [](const fs::path&, const Outcome& r) {
         // Printed inside the script because the small disk exists in the private namespace and is
         // gone when this check runs. `ls -A` lists dot files too, so the exact match also rules
         // out a leftover temporary file.
         EXPECT_EQ(r.out, "old\nc.log\n");
         EXPECT_EQ(lines_of(r.err), 1u) << r.err;
         EXPECT_NE(r.err.find("full/c.log: No space left on device"), std::string::npos) << r.err;
       }},
      {"a FIFO named like a frame is refused in one line, not waited on",
       "mkdir d && mkfifo d/frame-00002.png && \"$M\" --frames d --to 3", false, 1,
       [](const fs::path& w, const Outcome& r) {
         EXPECT_EQ(lines_of(r.err), 1u) << r.err;
         EXPECT_NE(r.err.find("frame-00002.png"), std::string::npos) << r.err;
         EXPECT_TRUE(fs::is_fifo(w / "d" / "frame-00002.png"));
         // The run stops at the obstacle: frame 1, already written, stays, and frame 3 is not
         // begun.
         EXPECT_TRUE(fs::is_regular_file(w / "d" / "frame-00001.png"));
         EXPECT_FALSE(fs::exists(w / "d" / "frame-00003.png"));
       }},
      {"a module from a FIFO with a writer is read once and the writer ends well",
       "mkfifo p || exit 9; { cat \"$MOD\" > p; echo \"cat=$?\" > cat.txt; } & "
       "\"$M\" --module p --export o.wav --to 70; rc=$?; wait; exit $rc",
       false, 0,
       [](const fs::path& w, const Outcome& r) {
         EXPECT_EQ(r.err, "");
         // A status of 0 means the writer delivered the whole module without being cut off by a
         // closed pipe. Were the FIFO opened a second time, no writer would be left to answer it.
         EXPECT_EQ(contents_of(w / "cat.txt"), "cat=0\n");
         EXPECT_FALSE(wav_is_silent(w / "o.wav"));
       }},
      {"a video module cut short or a FIFO in its place is refused in one line before loading",
       "mkdir inst && cp \"$M\" inst/ && for n in 1000 50000 80000; do "
       "head -c $n \"$VIDEO\" > inst/mode13-video.so; inst/mode13 --export x.mp4 --to 3; "
       "echo \"cut $n: $?\"; done; rm inst/mode13-video.so && mkfifo inst/mode13-video.so && "
       "inst/mode13 --export x.mp4 --to 3; echo \"fifo: $?\"",
       false, 0,
       [](const fs::path& w, const Outcome& r) {
         // The program is copied to `inst` so that it meets the damaged module beside itself and
         // the real one is left alone. Three cuts and one FIFO make four refusals, hence the four
         // error lines below.
         EXPECT_EQ(r.out, "cut 1000: 1\ncut 50000: 1\ncut 80000: 1\nfifo: 1\n");
         EXPECT_EQ(lines_of(r.err), 4u) << r.err;
         EXPECT_FALSE(fs::exists(w / "x.mp4"));
       }},
      {"without /proc the video module beside the program is found",
       "mount -t tmpfs tmpfs /proc && \"$M\" --export x.gif --to 3", true, 0,
       [](const fs::path& w, const Outcome& r) {
         EXPECT_EQ(r.err, "");
         EXPECT_GT(fs::file_size(w / "x.gif"), 0u);
       },
       true},
      {"threads that cannot start (little memory, big stacks) are one line, no abort",
       "ulimit -s 200000 && ulimit -v 400000 && { \"$M\" --frames fr --to 3; echo \"frames: $?\"; "
       "\"$M\" --export x.gif --to 3; echo \"gif: $?\"; \"$M\" --export x.apng --to 3; "
       "echo \"apng: $?\"; }",
       false, 0,
       [](const fs::path& w, const Outcome& r) {
         // `ulimit` counts in KiB here: two stacks of 200000 would take the whole 400000 of
         // address space, before the program's own code and data.
         EXPECT_EQ(r.out, "frames: 1\ngif: 1\napng: 1\n");
         EXPECT_EQ(lines_of(r.err), 3u) << r.err;
         for (const char* named :
              {"fr: cannot start", "x.gif: cannot start", "x.apng: cannot start"})
           EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
         EXPECT_TRUE(hidden_in(w).empty());
       },
       true},
      {"names of 248 to 255 bytes are written (the temporary name fits)",
       "n=$(printf 'a%.0s' $(seq 251)); \"$M\" --frame 1 --png \"$n.png\" && "
       "\"$M\" --export \"$n.wav\" --to 2 && ls -A | wc -l",
       false, 0, [](const fs::path&, const Outcome& r) { EXPECT_EQ(r.out, "2\n") << r.err; }},
      {"--help and --version into a full device fail in one line each; --card-log \"\" is a usage "
       "error",
       "\"$M\" --help > /dev/full; echo \"help: $?\"; \"$M\" --version > /dev/full; "
       "echo \"version: $?\"; \"$M\" --frame 1 --png x.png --card-log ''; echo \"empty: $?\"",
       false, 0,
       [](const fs::path& w, const Outcome& r) {
         // Two kinds of failure are kept apart: 1 for output that could not be written, 2 for a
         // wrong command line, which is refused before x.png is made.
         EXPECT_EQ(r.out, "help: 1\nversion: 1\nempty: 2\n");
         EXPECT_EQ(lines_of(r.err), 3u) << r.err;
         EXPECT_FALSE(fs::exists(w / "x.png"));
       }},
      {"a file past the size limit (ulimit -f) exits 153 with one line naming it, every kind",
       "ulimit -f 100 && for f in x.wav x.mp4 x.mkv x.webm x.gif x.apng; do "
       "\"$M\" --export $f --to 600; echo \"$f: $?\"; done; "
       "\"$M\" --frame 3466 --png /dev/null --card-log c.log; echo \"c.log: $?\"",
       false, 0,
       [&](const fs::path& w, const Outcome& r) {
         EXPECT_EQ(r.out,
                   "x.wav: 153\nx.mp4: 153\nx.mkv: 153\nx.webm: 153\nx.gif: 153\nx.apng: 153\n"
                   "c.log: 153\n");
         // Six exports and one card log. The count matters because the shell also reports 153 (128
         // + 25) for a program killed outright by SIGXFSZ; the line of its own shows that the
         // program handled it.
         EXPECT_EQ(lines_of(r.err), 7u) << r.err;
         for (const char* f : {"x.wav", "x.mp4", "x.mkv", "x.webm", "x.gif", "x.apng", "c.log"})
           EXPECT_NE(r.err.find(std::string("mode13: ") + f + ": "), std::string::npos) << f;
         EXPECT_TRUE(hidden_in(w).empty());
         EXPECT_TRUE(directory_empty(w)) << "a partial file was left";
       }},
  };
  const std::string no_namespace = why_no_namespace();
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows reuse names such as x.gif and x.mp4, so a file from an earlier row would spoil a later
    // check.
    fresh_work();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (c.takes_what_a_sanitizer_needs) {
      std::cout << "[ SKIPPED  ] " << c.name << ": a sanitizer needs /proc and address space\n";
      continue;
    }
#endif
    // Skips the row with a printed note. GTEST_SKIP would return from the whole test and drop the
    // rows that need no namespace.
    if (c.in_namespace && !no_namespace.empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << no_namespace << "\n";
      continue;
    }
    // A namespaced script passes through two shells. The single quotes keep the outer one from
    // expanding "$M" or "$?", and the folder it changed to is inherited by the inner one.
    const Outcome r = run_script(
        c.in_namespace ? "unshare -m sh -c '" +
                             [&] {
                               std::string quoted;
                               // A single quote cannot be escaped within single quotes, so each
                               // one closes the string, adds an escaped quote and opens it again:
                               // 'a' becomes '\''a'\''.
                               for (const char ch : c.script)
                                 quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
                               return quoted;
                             }() +
                             "'"
                       : c.script,
        work, tmpdir);
    EXPECT_FALSE(r.hung);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.status, c.status) << r.err;
    c.check(work, r);
    EXPECT_TRUE(directory_empty(tmpdir)) << "the temporary module file was left";
  }
}

// Every signal that would end the program, each at a moment its output is half written: the run
// ends in order with 128 + the signal, no temporary file beside the output or in TMPDIR, no output
// under its name, and the card log that was there before kept as it was.
TEST_F(Reproducers, EverySignalThatEndsARunEndsItInOrderKeepingWhatWasThere) {
  struct Case {
    int sig;
    std::vector<std::string> args;  // the output, in `work`
    bool window = false;
  };
  const std::vector<Case> cases = {
      {SIGINT, {"--export", "x.gif", "--to", "1000"}},
      {SIGTERM, {"--frames", "fr"}},
      {SIGHUP, {"--export", "x.wav"}},
      {SIGPIPE, {"--export", "x.mp4"}},
      {SIGXFSZ, {"--frame", "3466", "--png", "x.png"}},
      {SIGQUIT, {"--export", "x.webm"}},
      {SIGUSR1, {"--export", "x.mp4"}},
      {SIGUSR2, {"--frames", "fr"}},
      {SIGALRM, {"--export", "x.apng", "--to", "1000"}},
      {SIGVTALRM, {"--export", "x.mkv"}},
      {SIGPROF, {}, true},
  };
  int caught = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("signal ") + strsignal(c.sig));
    fresh_work();
    { std::ofstream(work / "c.log") << "old\n"; }
    std::vector<std::string> args;
    // Options and numbers pass unchanged and the rest become paths in `work`: "--to" and "1000"
    // stay, "x.gif" becomes work/x.gif. An output name in the table therefore must not begin with
    // a digit.
    for (const std::string& a : c.args)
      args.push_back(a.starts_with("-") || std::isdigit(static_cast<unsigned char>(a[0]))
                         ? a
                         : (work / a).string());
    args.insert(args.end(), {"--card-log", (work / "c.log").string()});
    RunSettings s;
    if (c.window) s.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    Program p(args, tmpdir, s);
    ASSERT_TRUE(p.wait_for_show_start(tmpdir)) << p.wait().err;
    // A run that finished too soon has nothing left to interrupt. It is noted and not counted, and
    // the check after the loop limits how many may be missed.
    if (!freeze(p)) {
      std::cout << "[   NOTE   ] the run ended before the signal: " << strsignal(c.sig) << "\n";
      continue;
    }
    ++caught;
    // Sent while the run is stopped, the signal stays pending and takes effect when SIGCONT wakes
    // it. In the opposite order the run could move on, or even finish, before the signal came.
    p.send(c.sig);
    p.send(SIGCONT);
    const Outcome r = p.wait(120s);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal << "\n" << r.err;
    // SIGINT, for example, is 2 and gives 130. The `exited` check above it is needed as well: the
    // program must return this number itself, not die of the signal.
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    // SIGXFSZ may be explained in one line, since to the user it is a write error; the other
    // signals must end the run silently.
    EXPECT_LE(lines_of(r.err), c.sig == SIGXFSZ ? 1u : 0u) << r.err;
    EXPECT_EQ(contents_of(work / "c.log"), "old\n");
    EXPECT_TRUE(hidden_in(work).empty()) << hidden_in(work).front();
    // The folder `fr` is not in this list, so finished frames may remain there; the hidden-file
    // check above still looks inside it.
    for (const char* output : {"x.gif", "x.wav", "x.mp4", "x.png", "x.webm", "x.apng", "x.mkv"})
      EXPECT_FALSE(fs::exists(work / output)) << output;
    EXPECT_TRUE(directory_empty(tmpdir)) << "the temporary module file was left";
  }
  // With 11 rows, at least 5 must have been interrupted, so the test cannot pass by missing nearly
  // all of its moments.
  EXPECT_GE(caught, static_cast<int>(cases.size()) / 2);
}

// A signal ignored when the program starts (nohup, `trap '' HUP`) stays ignored: the export goes
// on to its end.
TEST_F(Reproducers, ASignalIgnoredAtStartLeavesTheExportWhole) {
  RunSettings s;
  s.program = "sh";
  const fs::path wav = work / "a.wav";
  // An ignored signal stays ignored across `exec`, which is how the program inherits it. `exec`
  // also puts the program in the shell's process, so the signal sent below reaches it directly.
  Program p({"-c", std::string("trap '' HUP; exec '") + MODE13_EXE + "' --export '" + wav.string() +
                       "' --to 3000"},
            tmpdir, s);
  // Its handlers are in place before the show writes its temporary module file.
  ASSERT_TRUE(p.wait_while_running_until([&] { return !directory_empty(tmpdir); })) << p.wait().err;
  p.send(SIGHUP);
  const Outcome r = p.wait(120s);
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << " " << r.signal << "\n" << r.err;
  const fs::path whole = work / "whole.wav";
  // A second export with the same end and no signal is the reference. Comparing the bytes shows
  // that nothing was lost or cut, which an exit status of 0 alone would not.
  ASSERT_EQ(run_program({"--export", whole.string(), "--to", "3000"}, tmpdir).status, 0);
  EXPECT_EQ(contents_of(wav), contents_of(whole));
}

// A folder or a FIFO at the screenshot's first name: the picture goes under the next free name,
// as it does past a file, and what was there stays.
TEST_F(Reproducers, AScreenshotPassesOverAFolderOrAFifoAtItsName) {
  FrameImage frame;
  // One pixel that differs from the blank frame, so reading the picture back shows that this frame
  // was saved.
  frame.pixels[0] = 7;
  fs::create_directory(work / "mode13-frame-00012.png");
  ASSERT_EQ(::mkfifo((work / "mode13-frame-00012-2.png").c_str(), 0600), 0);
  const Screenshot shot = save_screenshot(work.string(), 12, frame);
  EXPECT_EQ(shot.error, "");
  // The folder holds the plain name and the FIFO holds "-2", so the first free name is "-3".
  EXPECT_EQ(shot.path, (work / "mode13-frame-00012-3.png").string());
  FrameImage back;
  EXPECT_TRUE(read_frame_png(shot.path, back));
  EXPECT_EQ(back.pixels, frame.pixels);
  EXPECT_TRUE(fs::is_directory(work / "mode13-frame-00012.png"));
  EXPECT_TRUE(fs::is_fifo(work / "mode13-frame-00012-2.png"));
  EXPECT_TRUE(hidden_in(work).empty());
}

}  // namespace
}  // namespace mode13
