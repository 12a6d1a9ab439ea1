#pragma once
// Runs the program as a user does, in a child process: its own TMPDIR, extra environment, optionally
// without root's privileges, and a guard that kills it if it hangs.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  std::vector<std::pair<int, rlim_t>> limits{};  // resource limits (RLIMIT_FSIZE, ...) as `ulimit` sets them
};

struct Outcome {
  bool exited = false;  // by exit(); otherwise killed by `signal`
  int status = -1;      // exit status
  int signal = 0;
  bool hung = false;    // killed by the guard
  std::string err;      // everything it wrote to stderr
};

class Program {
 public:
  Program(const std::vector<std::string>& args, const fs::path& tmpdir, const RunSettings& settings = {})
      : err_file_(tmpdir.parent_path() / (tmpdir.filename().string() + "-" + std::to_string(++serial()) + ".stderr")) {
    // Nothing buffered here may reach the child's copies of the streams.
    std::cout.flush();
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    for (const auto& e : settings.environment) {
      const auto eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    for (const auto& name : settings.unset) ::unsetenv(name.c_str());
    if (!std::freopen(err_file_.c_str(), "w", stderr)) ::_exit(127);
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(127);
    for (const auto& [resource, value] : settings.limits) {
      // Descriptors of the test's own are not the program's to count against its limit.
      if (resource == RLIMIT_NOFILE) ::close_range(3, ~0u, 0);
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(125);
    }
    if (settings.as_nobody && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0) ::_exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(MODE13_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(MODE13_EXE, argv.data());
    ::_exit(127);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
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
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(err_file_);
    outcome_.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome_;
  }
  std::string err_so_far() const {
    std::ifstream in(err_file_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  static int& serial() {
    static int n = 0;
    return n;
  }
  void record(int wstatus) {
    reaped_ = true;
    outcome_.exited = WIFEXITED(wstatus);
    outcome_.status = outcome_.exited ? WEXITSTATUS(wstatus) : -1;
    outcome_.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  }

  fs::path err_file_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  Outcome outcome_;
};

inline Outcome run_program(const std::vector<std::string>& args, const fs::path& tmpdir,
                           const RunSettings& settings = {}) {
  Program p(args, tmpdir, settings);
  return p.wait();
}

inline std::size_t lines_of(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

inline bool directory_empty(const fs::path& dir) { return fs::directory_iterator(dir) == fs::directory_iterator(); }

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
