#include "host/window/live_keys.h"

namespace mode13 {

KeyMap::KeyMap(SDL_Keycode (*key_from_name)(const char*)) {
  for (const KeyBinding& b : key_table()) {
    const SDL_Keycode key = key_from_name(b.key);
    if (key == SDLK_UNKNOWN) {
      complete_ = false;
      continue;
    }
    entries_.push_back({key, b.modifiers, b.action, b.repeats});
  }
}

PlayerAction KeyMap::action_for_key(SDL_Keycode key, Uint16 modifiers, bool repeat) const {
  // The system key's combinations are the desktop's.
  if (modifiers & KMOD_GUI) return PlayerAction::None;
  auto held = static_cast<std::uint8_t>((modifiers & KMOD_SHIFT ? Shift : 0) |
                                        (modifiers & KMOD_CTRL ? Ctrl : 0) |
                                        (modifiers & KMOD_ALT ? Alt : 0));
  // SDL names a key by what it types without Shift: "?" comes as Shift and "/" on most layouts.
  if (key == SDLK_SLASH && (held & Shift)) key = SDLK_QUESTION;
  if (key == SDLK_QUESTION) held = static_cast<std::uint8_t>(held & ~Shift);
  if (key == SDLK_KP_ENTER) key = SDLK_RETURN;
  for (const Entry& e : entries_) {
    if (e.key != key || e.modifiers != held) continue;
    return repeat && !e.repeats ? PlayerAction::None : e.action;
  }
  return PlayerAction::None;
}

}  // namespace mode13
