// The window module's entry point: the program finds it by name after loading the module.
#include "host/common/window_module.h"

// The table's first member, as every module's entry point returns it.
extern "C" [[gnu::visibility("default")]] const mode13::ModuleStamp* mode13_window_module() {
  static const mode13::WindowModule module{{mode13::module_build()}, mode13::run_live};
  return &module.stamp;
}
