// What the window's display offers, asked before any renderer is set up.
#pragma once

struct SDL_Window;

namespace mode13 {

// Whether the window's display plainly offers no graphics processor, told without setting up any
// OpenGL; false where it cannot tell.
bool no_graphics_processor(SDL_Window* window);

}  // namespace mode13
