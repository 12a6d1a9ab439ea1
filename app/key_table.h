#pragma once
// The player's keys, one table for every place that knows them: the window's mapping, the help
// drawn over the picture, --help and the manual page, the README and the page in the browser. A key
// is named as SDL names it (SDL_GetKeyName: "Space", "K", "Left", "PageUp", "Return", ",", "?"), so
// each front end turns the names into its own codes; nothing here depends on one.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mode13 {

enum class PlayerAction {
  None,
  Quit,
  LeaveFullscreenOrQuit,  // Esc: out of fullscreen first, as players and video sites do
  TogglePause,
  Back5s,
  Forward5s,
  Back1s,
  Forward1s,
  Back10s,
  Forward10s,
  StepBack,  // one frame, pausing first
  StepForward,
  PreviousScene,
  NextScene,
  FirstFrame,
  LastFrame,
  ToggleFullscreen,
  Screenshot,
  ToggleMute,
  VolumeDown,
  VolumeUp,
  ToggleLoop,
  ToggleHelp,
  ToggleClock,  // the time, frame and scene shown on the picture
  ToggleStudyView,
};

// The modifier keys a binding needs, as bits; a binding matches only its own set (Shift, Ctrl, Alt;
// either side). The system key is always the desktop's.
enum KeyModifier : std::uint8_t {
  NoModifier = 0,
  Shift = 1,
  Ctrl = 2,
  Alt = 4,
};

struct KeyBinding {
  const char* key;  // SDL's name of the key
  std::uint8_t modifiers;
  PlayerAction action;
  bool repeats;      // held down, the key acts again (seeks, steps, volume)
  const char* help;  // what it does, the same words for every key of the same line of help
};

// In the order help lists them.
std::span<const KeyBinding> key_table();

// A short stable name for an action ("pause", "back-5s"), for front ends that name actions in text.
const char* action_name(PlayerAction action);

// A binding as a person reads it: "space", "k", "Shift+Left", "L" (Shift+l), "Alt+Enter", "?".
std::string key_label(const KeyBinding& binding);

// One line of help: the keys of one help text, those of one action joined by ", ", the actions by
// " / " ("Down, 9 / Up, 0"), and the text.
struct KeyHelpLine {
  std::string keys;
  std::string help;
};
std::vector<KeyHelpLine> key_help_lines();

// The table as lines of help, one for each help text with its keys ("  space, k, p, Pause   pause /
// resume"), indented and aligned for a terminal.
std::string key_help_text();

// The table as rows of a Markdown table ("| space, k, p, Pause | pause / resume |"), with its head.
std::string key_help_markdown();

}  // namespace mode13
