#pragma once
// The live window's keys, as players and emulators have them.
#include <SDL.h>

#include "host/live_player.h"

namespace mode13 {

// What a key press does; `repeat` is a key held down, which only the seeks and steps follow.
PlayerAction action_for_key(SDL_Keycode key, Uint16 modifiers, bool repeat);

// The keys for --help and the README, one line each.
extern const char* const KeyHelp;

}  // namespace mode13
