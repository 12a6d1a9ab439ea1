#pragma once
#include <string>

#include "host/options.h"
#include "host/stop_request.h"

namespace mode13 {

// Renders the show without a window into the outputs the options name; returns the exit status.
int run_headless(const HostOptions& options, StopRequest& stop);
// Plays the show in a window; returns the exit status.
int run_live(const HostOptions& options, StopRequest& stop);

// The extension of a path, lower case, with its dot ("" when there is none).
std::string lower_extension(const std::string& path);

// 128 + the signal that ended the run, or `otherwise`.
int exit_status_after(const StopRequest& stop, int otherwise);

}  // namespace mode13
