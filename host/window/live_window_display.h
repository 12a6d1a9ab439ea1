// What the window's display offers, asked before any renderer is set up.
#pragma once

struct SDL_Window;

namespace mode13 {

// Whether the window's display plainly offers no graphics processor, told without setting up any
// OpenGL; false where it cannot tell.
bool no_graphics_processor(SDL_Window* window);

}  // namespace mode13

union SDL_Event;

namespace mode13 {

// Keeps the X server's word from ending the program on its own: an error (a request on a window
// destroyed from outside) is passed over, and a connection that is gone (the server
// ended) calls `lost`, which ends the program in order and does not return. Called before SDL's
// video starts; nothing where there is no X11.
void guard_x11(void (*lost)());
// Follows `window`'s X connection: its destruction by others comes as an event.
void watch_window(SDL_Window* window);
// Has the server answer every request made so far, its refusals passed over, before SDL closes
// the connection (and puts Xlib's own handler back, which would end the program on one).
void settle_display();
// Whether `event` tells that `window` was destroyed by another client (xdotool windowclose, a
// window manager's kill). Needs SDL_SYSWMEVENT enabled.
bool destroyed_from_outside(const SDL_Event& event, SDL_Window* window);

}  // namespace mode13
