#pragma once
#include <string>

#include "host/common/host_options.h"
#include "host/common/stop_request.h"

namespace mode13 {

// Renders the show without a window into the outputs the options name; returns the exit status.
int run_headless(const HostOptions& options, StopRequest& stop);

// --inspect: runs the show to the frame and prints the machine's state there as JSON on stdout.
int run_inspect(const HostOptions& options, StopRequest& stop);

// The extension of a path, lower case, with its dot ("" when there is none).
std::string lower_extension(const std::string& path);

}  // namespace mode13
