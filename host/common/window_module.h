#pragma once
// The live window (SDL and the libraries it brings) is a module loaded when the show is played in
// a window, so the runs without one start without them. It holds its own copy of the code it
// shares with the program and shows only its entry point.
#include "host/common/host_options.h"
#include "host/common/module_loader.h"
#include "host/common/stop_request.h"

namespace mode13 {

// What the module's one entry point, `mode13_window_module`, returns.
struct WindowModule {
  ModuleStamp stamp;
  int (*run)(const HostOptions& options, StopRequest& stop);  // run_live
};
inline constexpr const char* WindowModuleEntry = "mode13_window_module";

// Plays the show in a window through the module; returns the exit status (1, with one line, when
// the module is missing or cannot be used).
int play_in_window(const HostOptions& options, StopRequest& stop);
// Plays the show in a window (the module's own code); returns the exit status.
int run_live(const HostOptions& options, StopRequest& stop);

}  // namespace mode13
