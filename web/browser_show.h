#pragma once
// One run of the show on a fresh machine inside the browser: no process environment (so the card
// sits at its default port) and the temporary module file in the in-memory file system's /tmp.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/show.h"
#include "platform/machine.h"

namespace mode13 {

struct BrowserShow {
  explicit BrowserShow(std::uint32_t sample_rate)
      : machine(std::make_unique<Machine>(machine_config(sample_rate))),
        show(std::make_unique<Show>(*machine, ShowConfig{})) {}

  static MachineConfig machine_config(std::uint32_t sample_rate) {
    MachineConfig c;
    c.sample_rate = sample_rate;
    return c;
  }

  std::unique_ptr<Machine> machine;
  std::unique_ptr<Show> show;
};

// Runs a fresh show at `sample_rate` up to frame `last` and ends it as that frame begins (the show
// shuts down in order), after handing the machine as it stands then to `at_last`; returns whether
// the show came that far.
inline bool run_browser_show_to(std::uint64_t last, std::uint32_t sample_rate,
                                const std::function<void(const Machine&)>& at_last = {}) {
  class StopAt final : public FrameSink {
   public:
    StopAt(const Machine& machine, std::uint64_t last,
           const std::function<void(const Machine&)>& at_last)
        : machine_(machine), last_(last), at_last_(at_last) {}
    void retrace_started(std::uint64_t n) override {
      if (n < last_) return;
      if (at_last_) at_last_(machine_);
      reached_ = true;
      throw ShowStopped{};
    }
    bool reached() const { return reached_; }

   private:
    const Machine& machine_;
    std::uint64_t last_;
    const std::function<void(const Machine&)>& at_last_;
    bool reached_ = false;
  };
  BrowserShow run(sample_rate);
  StopAt stop(*run.machine, last, at_last);
  run.machine->clock.set_frame_sink(&stop);
  run_show(*run.show);
  run.machine->clock.set_frame_sink(nullptr);
  return stop.reached();
}

}  // namespace mode13
