#include "host/common/stop_request.h"

namespace mode13 {

namespace {
// A signal handler can reach nothing but a global; it only records the signal.
std::atomic<StopRequest*> g_stop{nullptr};

extern "C" void on_stop_signal(int sig) {
  // The first signal is the one the exit status names.
  int none = 0;
  if (StopRequest* s = g_stop.load()) s->signal.compare_exchange_strong(none, sig);
}
}  // namespace

void install_signal_handlers(StopRequest& stop) {
  g_stop.store(&stop);
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a call blocked on a pipe or a device returns at once, and the run ends in order.
  // SIGPIPE and SIGXFSZ then come back as EPIPE and EFBIG from the write that caused them.
  for (const int sig : StopSignals) {
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

int exit_status_after(const StopRequest& stop, int otherwise) {
  const int sig = stop.signal.load();
  return sig ? 128 + sig : otherwise;
}

}  // namespace mode13
