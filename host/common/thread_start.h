#pragma once
// Starting a writer's threads: the one that writes, which takes signals, and the helpers that take
// none.
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mode13 {

// Starts `lead` as `lead_thread`, which takes signals as the calling thread does (so a stop is
// seen at once, and those its own writes raise, a pipe without a reader or a file past the size
// limit, come to it), then `count` threads of `worker` into `workers`, which take none. Returns ""
// or why a thread could not start (low memory); the threads that did start are left running, for
// the caller to stop and join.
std::string start_lead_and_workers(std::thread& lead_thread, std::function<void()> lead,
                                   std::vector<std::thread>& workers, unsigned count,
                                   const std::function<void()>& worker);

}  // namespace mode13
