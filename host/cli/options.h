#pragma once
// The command line.
#include <optional>
#include <string>

#include "host/common/host_options.h"

namespace mode13 {

struct ParseOutcome {
  std::optional<HostOptions> options;  // empty: exit with `exit_code` after printing `output`
  int exit_code = 0;
  std::string output;  // for stdout (help, version)
  std::string error;   // one line for stderr
};

ParseOutcome parse_command_line(int argc, const char* const* argv);

}  // namespace mode13
