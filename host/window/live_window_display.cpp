// What the window's display offers. Apart from the window itself: X11's headers define names
// (None, Status, ...) the rest of the window uses.
#include "host/window/live_window_display.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <filesystem>
#include <system_error>

namespace mode13 {

namespace {

// Whether a device is there, or cannot be told to be absent.
bool device_present(const char* path) {
  std::error_code error;
  return std::filesystem::exists(path, error) || error;
}

// Whether a folder of devices holds any, or cannot be looked into.
bool any_device_in(const char* folder) {
  std::error_code error;
  const std::filesystem::directory_iterator entries(folder, error);
  if (error) return error != std::errc::no_such_file_or_directory;
  return entries != std::filesystem::directory_iterator();
}

}  // namespace

// Whether the window's display plainly offers no graphics processor, told without setting up any
// OpenGL: under Xvfb, setting up Mesa's context is slow, only to find that it is llvmpipe.
// On X11 a graphics processor is reached through the server's direct rendering, DRI3 or DRI2 (as
// Mesa's drivers do: without either they draw on the processor) or NVIDIA's own GLX, so a server
// that offers none of them, on a machine with no NVIDIA device, has none to give; on Wayland a
// client reaches one through a DRM device or NVIDIA's. Anything else is "cannot tell" (false).
bool no_graphics_processor(SDL_Window* window) {
  if (device_present("/dev/nvidiactl")) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return false;
  if (info.subsystem == SDL_SYSWM_WAYLAND) return !any_device_in("/dev/dri");
#ifndef SDL_VIDEO_DRIVER_X11
  return false;
#else
  if (info.subsystem != SDL_SYSWM_X11) return false;
  // SDL has libX11 loaded already (by itself or with SDL); this only finds it.
  void* x11 = SDL_LoadObject("libX11.so.6");
  if (!x11) return false;
  using QueryExtension = int (*)(void*, const char*, int*, int*, int*);
  const auto query = reinterpret_cast<QueryExtension>(SDL_LoadFunction(x11, "XQueryExtension"));
  bool none = query != nullptr;
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
    if (!none) break;
    int opcode = 0, event = 0, error = 0;
    none = !query(info.info.x11.display, extension, &opcode, &event, &error);
  }
  SDL_UnloadObject(x11);
  return none;
#endif
}

#ifdef SDL_VIDEO_DRIVER_X11
namespace {

// Xlib calls its handlers with no room for a context: what they need is here, set once.
void (*on_lost)() = nullptr;
Display* guarded = nullptr;
int (*sync)(Display*, int) = nullptr;

int pass_over_error(Display*, XErrorEvent*) { return 0; }

int connection_lost(Display*) {
  if (on_lost) on_lost();
  return 0;  // not reached: `on_lost` ends the program
}

}  // namespace

void guard_x11(void (*lost)()) {
  // Before SDL's video starts, so that SDL takes these for Xlib's own and puts them back, not
  // Xlib's defaults, when it closes its connections (which may still bring a refusal).
  void* x11 = SDL_LoadObject("libX11.so.6");
  if (!x11) return;  // kept loaded: the handlers are set for the process's life
  using ErrorHandler = int (*)(Display*, XErrorEvent*);
  using IoErrorHandler = int (*)(Display*);
  const auto set_error =
      reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(SDL_LoadFunction(x11, "XSetErrorHandler"));
  const auto set_io_error = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(
      SDL_LoadFunction(x11, "XSetIOErrorHandler"));
  sync = reinterpret_cast<int (*)(Display*, int)>(SDL_LoadFunction(x11, "XSync"));
  on_lost = lost;
  if (set_error) set_error(pass_over_error);
  if (set_io_error) set_io_error(connection_lost);
}

void watch_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  guarded = info.info.x11.display;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void settle_display() {
  if (guarded && sync) sync(guarded, 0);
  guarded = nullptr;
}

bool destroyed_from_outside(const SDL_Event& event, SDL_Window* window) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) && x.xdestroywindow.window == info.info.x11.window;
}
#else
void guard_x11(void (*)()) {}
void watch_window(SDL_Window*) {}
void settle_display() {}
bool destroyed_from_outside(const SDL_Event&, SDL_Window*) { return false; }
#endif

}  // namespace mode13
