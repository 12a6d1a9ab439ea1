#pragma once
// An X server of the test's own (Xvfb, 800 x 600), on a display number it picks itself; `display`
// is empty where Xvfb is not there. It keeps running as it is when its last client leaves
// (-noreset): an X server otherwise resets then, and drops a client that connects meanwhile, such
// as the next program the test starts or the test's own look at the windows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace mode13::testing {

struct XServer {
  pid_t pid = -1;
  std::string display;
  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      if (!std::freopen("/dev/null", "w", stderr)) ::_exit(127);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
               "0", "800x600x24", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the number and its newline in two writes and dies if the second finds the pipe
    // closed: read up to the newline.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty() && c == '\n') display = ":" + number;
  }
  ~XServer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace mode13::testing
