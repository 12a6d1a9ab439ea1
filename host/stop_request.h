#pragma once
// A request to end the show early, from a signal handler or the window: checked at every retrace.
#include <atomic>
#include <csignal>

namespace mode13 {

struct StopRequest {
  std::atomic<int> signal{0};        // SIGINT or SIGTERM once one arrived
  std::atomic<bool> window_closed{false};
  bool requested() const { return signal.load() != 0 || window_closed.load(); }
};

// Routes SIGINT and SIGTERM into `stop` for the rest of the process's life.
void install_signal_handlers(StopRequest& stop);

}  // namespace mode13
