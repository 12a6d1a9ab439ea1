#include "host/stop_request.h"

namespace mode13 {

namespace {
// A signal handler can reach nothing but a global; it only records the signal.
std::atomic<StopRequest*> g_stop{nullptr};

extern "C" void on_stop_signal(int sig) {
  if (StopRequest* s = g_stop.load()) s->signal.store(sig);
}
}  // namespace

void install_signal_handlers(StopRequest& stop) {
  g_stop.store(&stop);
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace mode13
