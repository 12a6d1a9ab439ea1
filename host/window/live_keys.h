#pragma once
// The live window's keys: the player's key table turned into SDL's key codes.
#include <SDL.h>

#include <vector>

#include "app/key_table.h"

namespace mode13 {

class KeyMap {
 public:
  // `key_from_name` is SDL_GetKeyFromName (passed in: only the window links SDL itself).
  explicit KeyMap(SDL_Keycode (*key_from_name)(const char*));

  // What a key press does; `repeat` is a key held down, which only the seeks, steps and volume
  // follow.
  PlayerAction action_for_key(SDL_Keycode key, Uint16 modifiers, bool repeat) const;

  // Every key of the table found a code.
  bool complete() const { return complete_; }

 private:
  struct Entry {
    SDL_Keycode key;
    std::uint8_t modifiers;
    PlayerAction action;
    bool repeats;
  };
  std::vector<Entry> entries_;
  bool complete_ = true;
};

}  // namespace mode13
