/*
 * Turns a key press into a player action in two steps: the key and its modifiers are looked up
 * first, then a repeat from a held key is dropped unless its action may run on. The lookup keeps
 * no state, so a press means the same whatever the player is doing. The help text is separate from
 * the lookup, so a key changed in one has to be changed in the other too.
 */
#include "host/live_keys.h"

namespace mode13 {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file.
const char* const KeyHelp =
    "Keys in the window:\n"
    "  Esc, q                 end the show\n"
    "  space, p, Pause        pause / resume\n"
    "  Left / Right           5 s back / forward (with Shift: 1 s)\n"
    "  , / .                  one frame back / forward (pauses)\n"
    "  PageUp / PageDown      start of the previous / next scene\n"
    "  Home                   frame 1\n"
    "  f, F11, Alt+Enter      fullscreen on / off\n"
    "  F12, Ctrl+F5, s        screenshot: mode13-frame-NNNNN.png in the current folder\n"
    "  m                      mute\n"
    "  9 / 0                  volume down / up\n"
    "  l                      loop on / off\n";

namespace {

// The volume steps count here as well, so holding 9 or 0 keeps changing the volume.
bool is_seek(PlayerAction a) {
  switch (a) {
    case PlayerAction::Back5s:
    case PlayerAction::Forward5s:
    case PlayerAction::Back1s:
    case PlayerAction::Forward1s:
    case PlayerAction::StepBack:
    case PlayerAction::StepForward:
    case PlayerAction::VolumeDown:
    case PlayerAction::VolumeUp:
      return true;
    default:
      return false;
  }
}

PlayerAction plain_action(SDL_Keycode key, Uint16 modifiers) {
  const bool shift = modifiers & KMOD_SHIFT;
  const bool ctrl = modifiers & KMOD_CTRL;
  const bool alt = modifiers & KMOD_ALT;
  // Keys held with Ctrl, Alt or the system key belong to the desktop, but for the two the table
  // names.
  if (key == SDLK_F5 && ctrl) return PlayerAction::Screenshot;
  // Has to stand before the modifier test below, which turns every other key held with Alt into
  // None.
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt) return PlayerAction::ToggleFullscreen;
  // Shift is let through because the arrows need it; elsewhere it changes nothing, so Shift+q
  // still quits.
  if (ctrl || alt || (modifiers & KMOD_GUI)) return PlayerAction::None;
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_q:
      return PlayerAction::Quit;
    case SDLK_SPACE:
    case SDLK_p:
    case SDLK_PAUSE:
      return PlayerAction::TogglePause;
    case SDLK_LEFT:
      return shift ? PlayerAction::Back1s : PlayerAction::Back5s;
    case SDLK_RIGHT:
      return shift ? PlayerAction::Forward1s : PlayerAction::Forward5s;
    case SDLK_COMMA:
      return PlayerAction::StepBack;
    case SDLK_PERIOD:
      return PlayerAction::StepForward;
    case SDLK_PAGEUP:
      return PlayerAction::PreviousScene;
    case SDLK_PAGEDOWN:
      return PlayerAction::NextScene;
    case SDLK_HOME:
      return PlayerAction::FirstFrame;
    case SDLK_f:
    case SDLK_F11:
      return PlayerAction::ToggleFullscreen;
    case SDLK_F12:
    case SDLK_s:
      return PlayerAction::Screenshot;
    case SDLK_m:
      return PlayerAction::ToggleMute;
    case SDLK_9:
      return PlayerAction::VolumeDown;
    case SDLK_0:
      return PlayerAction::VolumeUp;
    case SDLK_l:
      return PlayerAction::ToggleLoop;
    default:
      return PlayerAction::None;
  }
}

}  // namespace

PlayerAction action_for_key(SDL_Keycode key, Uint16 modifiers, bool repeat) {
  const PlayerAction a = plain_action(key, modifiers);
  // Without this a held space would pause and resume at the keyboard's repeat rate.
  return repeat && !is_seek(a) ? PlayerAction::None : a;
}

}  // namespace mode13
