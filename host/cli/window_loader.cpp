#include <cstdlib>

#include "host/common/error_line.h"
#include "host/common/window_module.h"

namespace mode13 {

int play_in_window(const HostOptions& options, StopRequest& stop) {
  std::string error;
  const auto* module = load_module_table<WindowModule>(MODE13_WINDOW_MODULE, "window module",
                                                       WindowModuleEntry, error);
  if (!module) {
    print_error_line("cannot open the window: " + error);
    return 1;
  }
  // The window takes keys, never text, so X's input method, which SDL opens at start-up, need not
  // read the locale's table of compose sequences: parsing it was most of SDL's start under a UTF-8
  // locale.
  ::setenv("XCOMPOSEFILE", "/dev/null", 1);
  return module->run(options, stop);
}

}  // namespace mode13
