#pragma once
// A request to end the show early, from a signal handler or the window: checked at every retrace.
#include <atomic>
#include <csignal>

namespace mode13 {

// The signals that end a run in order (temporary files removed) with exit status 128 + the signal:
// every signal whose default is to end the process and that can be caught, other than those the
// system raises for a fault in the program itself (SIGSEGV, SIGBUS, ...). Among them an interrupt,
// a termination, a closed terminal, a reader gone from the pipe written to, a file grown past the
// size limit, a quit from the terminal (no core is dumped: the run ends as on the others), and
// the user's and the timers' signals.
constexpr int StopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGXFSZ, SIGQUIT,
                               SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

struct StopRequest {
  std::atomic<int> signal{0};  // one of StopSignals once one arrived
  std::atomic<bool> window_closed{false};
  bool requested() const { return signal.load() != 0 || window_closed.load(); }
};

// Routes StopSignals into `stop` for the rest of the process's life. A signal ignored when the
// program started stays ignored: nohup, and a shell's `trap '' SIGNAL`, mean the run must not end
// on it.
void install_signal_handlers(StopRequest& stop);

// 128 + the signal that ended the run, or `otherwise`.
int exit_status_after(const StopRequest& stop, int otherwise);

}  // namespace mode13
