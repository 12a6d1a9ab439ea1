#pragma once
// One run of the show on a fresh machine inside the browser: no process environment (so the card
// sits at its default port) and the temporary module file in the in-memory file system's /tmp.
#include <cstdint>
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

}  // namespace mode13
