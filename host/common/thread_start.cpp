/*
 * Gives the lead thread the caller's signal mask and the workers a full one, by changing the
 * caller's own mask between the two starts.
 */
#include "host/common/thread_start.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace mode13 {

std::string start_lead_and_workers(std::thread& lead_thread, std::function<void()> lead,
                                   std::vector<std::thread>& workers, unsigned count,
                                   const std::function<void()>& worker) {
  std::string failure;
  try {
    lead_thread = std::thread(std::move(lead));
    // The workers inherit this mask.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      for (unsigned i = 0; i < count; ++i) workers.emplace_back(worker);
    } catch (const std::system_error& e) {
      failure = e.code().message();
    }
    // Reached after a failed worker too, since the inner catch holds the error; otherwise the
    // caller would go on with signals blocked.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  } catch (const std::system_error& e) {
    failure = e.code().message();
  }
  return failure;
}

}  // namespace mode13
