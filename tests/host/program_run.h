#pragma once
// Runs the program (or a tool such as ffprobe) as a user does, in a child process: its own TMPDIR,
// extra environment, optionally without root's privileges or on a terminal, its output caught, a
// guard that kills it if it hangs, and waits on what it has done rather than on time.
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace mode13::testing {

namespace fs = std::filesystem;

constexpr uid_t NobodyId = 65534;

struct RunSettings {
  std::vector<std::string> environment;  // NAME=value, added to (or replacing in) the test's own
  std::vector<std::string> unset;        // names removed from the environment
  bool as_nobody = false;                // as root: run as the unprivileged user 65534
  std::vector<std::pair<int, rlim_t>>
      limits{};              // resource limits (RLIMIT_FSIZE, ...) as `ulimit` sets them
  std::string program{};     // another program than mode13, looked up on PATH
  bool on_terminal = false;  // stdout and stderr on a pseudo-terminal, caught in `terminal`
};

struct Outcome {
  bool exited = false;  // by exit(); otherwise killed by `signal`
  int status = -1;      // exit status
  int signal = 0;
  bool hung = false;     // killed by the guard
  std::string err;       // everything it wrote to stderr
  std::string out;       // everything it wrote to stdout
  std::string terminal;  // everything it wrote to its terminal (on_terminal)
};

// Polls `done` until it holds (true) or `limit` has passed (false); for waits on what a process
// does.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::minutes(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::string contents_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Program {
 public:
  Program(const std::vector<std::string>& args, const fs::path& tmpdir,
          const RunSettings& settings = {})
      : out_file_(scratch_name(".stdout")), err_file_(scratch_name(".stderr")) {
    // Nothing buffered here may reach the child's copies of the streams.
    std::cout.flush();
    std::fflush(nullptr);
    pid_ = settings.on_terminal ? ::forkpty(&terminal_, nullptr, nullptr, nullptr) : ::fork();
    if (pid_ != 0) return;
    // As an interactive shell starts a command: every signal at its default and none blocked,
    // whatever the test runner itself was started with (a background job ignores SIGINT and
    // SIGQUIT, and the program keeps a signal ignored at start ignored).
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    for (const auto& e : settings.environment) {
      const auto eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    for (const auto& name : settings.unset) ::unsetenv(name.c_str());
    if (!settings.on_terminal) {
      if (!std::freopen(err_file_.c_str(), "w", stderr)) ::_exit(127);
      if (!std::freopen(out_file_.c_str(), "w", stdout)) ::_exit(127);
    }
    for (const auto& [resource, value] : settings.limits) {
      // Descriptors of the test's own are not the program's to count against its limit.
      if (resource == RLIMIT_NOFILE) ::close_range(3, ~0u, 0);
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(125);
    }
    if (settings.as_nobody && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
        ::_exit(126);
    }
    const std::string program = settings.program.empty() ? MODE13_EXE : settings.program;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
    fs::remove(out_file_);
    fs::remove(err_file_);
  }

  pid_t pid() const { return pid_; }
  void send(int sig) const { ::kill(pid_, sig); }
  // Whether it is still running (not yet exited); reaps it if it has ended.
  bool running() {
    if (reaped_) return false;
    int wstatus = 0;
    if (::waitpid(pid_, &wstatus, WNOHANG) == 0) return true;
    record(wstatus);
    return false;
  }
  // Waits for the end, killing it after `limit`.
  Outcome wait(std::chrono::seconds limit = std::chrono::seconds(600)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        outcome_.hung = true;
      }
      // A terminal must be read as it fills, or the program blocks writing to it.
      if (!read_terminal(5)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (read_terminal(0)) {
    }
    outcome_.err = contents_of(err_file_);
    outcome_.out = contents_of(out_file_);
    return outcome_;
  }
  std::string err_so_far() const { return contents_of(err_file_); }

  // Waits until `done` holds while the program runs; false if it ended first or `limit` passed.
  bool wait_while_running_until(const std::function<bool()>& done,
                                std::chrono::milliseconds limit = std::chrono::minutes(5)) {
    return wait_until([&] { return done() || !running(); }, limit) && running();
  }
  // Whether it catches every signal that stops a run (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ),
  // that is, its handlers are in place: before that, a signal would end a program that has not
  // started yet.
  bool catches_stop_signals() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      unsigned long long all = 0;
      for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) all |= 1ull << (sig - 1);
      return (caught & all) == all;
    }
    return false;
  }
  // Waits until the show has begun: its handlers are in place and it has written its temporary
  // module file into `tmpdir` (a name of its own: a sanitizer's runtime may put files there first).
  bool wait_for_show_start(const fs::path& tmpdir) {
    return wait_while_running_until([&] {
      if (!catches_stop_signals()) return false;
      for (const auto& e : fs::directory_iterator(tmpdir))
        if (e.path().filename().string().rfind("autoexec", 0) == 0) return true;
      return false;
    });
  }

 private:
  static int& serial() {
    static int n = 0;
    return n;
  }
  // Outside the folders under test, which must see only what the program leaves.
  static fs::path scratch_name(const char* what) {
    return fs::temp_directory_path() /
           ("mode13-run-" + std::to_string(::getpid()) + "-" + std::to_string(++serial()) + what);
  }
  void record(int wstatus) {
    reaped_ = true;
    outcome_.exited = WIFEXITED(wstatus);
    outcome_.status = outcome_.exited ? WEXITSTATUS(wstatus) : -1;
    outcome_.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  }
  // Reads what the terminal has within `ms`; false when there was nothing (or no terminal).
  bool read_terminal(int ms) {
    if (terminal_ < 0) return false;
    pollfd p{terminal_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t n = ::read(terminal_, buf, sizeof buf);
    if (n <= 0) return false;
    outcome_.terminal.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  fs::path out_file_;
  fs::path err_file_;
  int terminal_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  Outcome outcome_;
};

inline Outcome run_program(const std::vector<std::string>& args, const fs::path& tmpdir,
                           const RunSettings& settings = {}) {
  Program p(args, tmpdir, settings);
  return p.wait();
}

// Stops the process where it is (SIGSTOP) and waits until it has stopped; false if it had ended.
inline bool freeze(Program& p) {
  p.send(SIGSTOP);
  const fs::path stat = "/proc/" + std::to_string(p.pid()) + "/stat";
  return p.wait_while_running_until([&] {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T';
  });
}

inline std::size_t lines_of(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

inline bool directory_empty(const fs::path& dir) {
  return fs::directory_iterator(dir) == fs::directory_iterator();
}

// The sound of a whole show at 48 kHz: 2373760 stereo frames of 16 bits after the 44-byte header.
constexpr std::uintmax_t WholeShowWavBytes = 44 + 2373760u * 4;

// Whether every sample of a WAV file's data is zero.
inline bool wav_is_silent(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  in.seekg(44);
  std::vector<char> chunk(1 << 16);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      if (chunk[static_cast<std::size_t>(i)] != 0) return false;
  }
  return true;
}

}  // namespace mode13::testing
