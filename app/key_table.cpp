/*
 * Keeps the key bindings in one constant table and derives the help from it, so a binding added
 * there reaches the terminal text and the Markdown rows without further edits. help_lines gathers
 * the rows that share a help text into one line, key_label writes each key, and key_help_text and
 * key_help_markdown lay the lines out. Row order in the table therefore decides both the order of
 * the lines and the order of the keys within them.
 */
#include "app/key_table.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/help_columns.h"

namespace mode13 {

namespace {

using A = PlayerAction;

// help_lines groups rows by the address of their help text, not by its characters, so rows that
// name the same constant here come out as one line of help.
constexpr const char* PauseHelp = "pause / resume";
constexpr const char* Seek5Help = "5 s back / forward";
constexpr const char* Seek1Help = "1 s back / forward";
constexpr const char* Seek10Help = "10 s back / forward";
constexpr const char* StepHelp = "one frame back / forward (pauses)";
constexpr const char* SceneHelp =
    "start of the previous / next scene (PageUp well into a scene: its own start)";
constexpr const char* EndsHelp = "the first / last frame";
constexpr const char* VolumeHelp = "volume down / up";
constexpr const char* FullscreenHelp = "fullscreen on / off";
constexpr const char* ScreenshotHelp =
    "screenshot: the frame on screen as mode13-frame-NNNNN.png in the current folder";
constexpr const char* HelpHelp = "these keys over the picture (any key hides them)";
constexpr const char* QuitHelp = "quit";

// The count must match the rows: a larger one would leave rows with null names, from which
// key_label would build a string. Rows of one action stand next to each other because a change of
// action is what writes the slash: Down, Up, 9, 0 would read "Down / Up / 9 / 0".
constexpr std::array<KeyBinding, 36> Table{{
    {"Space", NoModifier, A::TogglePause, false, PauseHelp},
    {"K", NoModifier, A::TogglePause, false, PauseHelp},
    {"P", NoModifier, A::TogglePause, false, PauseHelp},
    {"Pause", NoModifier, A::TogglePause, false, PauseHelp},
    {"Left", NoModifier, A::Back5s, true, Seek5Help},
    {"Right", NoModifier, A::Forward5s, true, Seek5Help},
    {"Left", Shift, A::Back1s, true, Seek1Help},
    {"Right", Shift, A::Forward1s, true, Seek1Help},
    {"J", NoModifier, A::Back10s, true, Seek10Help},
    {"L", NoModifier, A::Forward10s, true, Seek10Help},
    {",", NoModifier, A::StepBack, true, StepHelp},
    {".", NoModifier, A::StepForward, true, StepHelp},
    {"PageUp", NoModifier, A::PreviousScene, false, SceneHelp},
    {"PageDown", NoModifier, A::NextScene, false, SceneHelp},
    {"Home", NoModifier, A::FirstFrame, false, EndsHelp},
    {"End", NoModifier, A::LastFrame, false, EndsHelp},
    {"Down", NoModifier, A::VolumeDown, true, VolumeHelp},
    {"9", NoModifier, A::VolumeDown, true, VolumeHelp},
    {"Up", NoModifier, A::VolumeUp, true, VolumeHelp},
    {"0", NoModifier, A::VolumeUp, true, VolumeHelp},
    {"M", NoModifier, A::ToggleMute, false, "mute on / off"},
    {"L", Shift, A::ToggleLoop, false, "loop on / off"},
    {"F", NoModifier, A::ToggleFullscreen, false, FullscreenHelp},
    {"F11", NoModifier, A::ToggleFullscreen, false, FullscreenHelp},
    {"Return", Alt, A::ToggleFullscreen, false, FullscreenHelp},
    {"S", NoModifier, A::Screenshot, false, ScreenshotHelp},
    {"F12", NoModifier, A::Screenshot, false, ScreenshotHelp},
    {"F5", Ctrl, A::Screenshot, false, ScreenshotHelp},
    {"?", NoModifier, A::ToggleHelp, false, HelpHelp},
    {"H", NoModifier, A::ToggleHelp, false, HelpHelp},
    {"F1", NoModifier, A::ToggleHelp, false, HelpHelp},
    {"O", NoModifier, A::ToggleClock, false, "time, frame and scene on the picture on / off"},
    {"Tab", NoModifier, A::ToggleStudyView, false, "study view on / off"},
    {"I", NoModifier, A::ToggleStudyView, false, "study view on / off"},
    {"Q", NoModifier, A::Quit, false, QuitHelp},
    {"Escape", NoModifier, A::LeaveFullscreenOrQuit, false,
     "leave fullscreen; quit when not in fullscreen"},
}};

// Makes a line at the first row of a help text and skips later rows with that text, since the
// inner pass has already collected their keys from the whole table.
std::vector<KeyHelpLine> help_lines(bool markdown) {
  std::vector<KeyHelpLine> lines;
  std::vector<const char*> done;
  for (const KeyBinding& b : Table) {
    if (std::find(done.begin(), done.end(), b.help) != done.end()) continue;
    done.push_back(b.help);
    std::string keys;
    PlayerAction last = A::None;
    for (const KeyBinding& k : Table) {
      if (k.help != b.help) continue;
      // The first key gets no separator; after that Down, 9, Up, 0 become "Down, 9 / Up, 0", as
      // the action changes only between 9 and Up.
      if (!keys.empty()) keys += k.action == last ? ", " : " / ";
      if (markdown) keys += '`';
      keys += key_label(k);
      if (markdown) keys += '`';
      last = k.action;
    }
    lines.push_back({keys, b.help});
  }
  return lines;
}

}  // namespace

// The span points at static storage, so callers may keep it.
std::span<const KeyBinding> key_table() { return Table; }

std::vector<KeyHelpLine> key_help_lines() { return help_lines(false); }

// Without a default case, a compiler that checks switches over enums can report an action added
// without a name; the last return serves a value outside the enumerators.
const char* action_name(PlayerAction action) {
  switch (action) {
    case A::None:
      return "none";
    case A::Quit:
      return "quit";
    case A::LeaveFullscreenOrQuit:
      return "leave-fullscreen-or-quit";
    case A::TogglePause:
      return "pause";
    case A::Back5s:
      return "back-5s";
    case A::Forward5s:
      return "forward-5s";
    case A::Back1s:
      return "back-1s";
    case A::Forward1s:
      return "forward-1s";
    case A::Back10s:
      return "back-10s";
    case A::Forward10s:
      return "forward-10s";
    case A::StepBack:
      return "step-back";
    case A::StepForward:
      return "step-forward";
    case A::PreviousScene:
      return "previous-scene";
    case A::NextScene:
      return "next-scene";
    case A::FirstFrame:
      return "first-frame";
    case A::LastFrame:
      return "last-frame";
    case A::ToggleFullscreen:
      return "fullscreen";
    case A::Screenshot:
      return "screenshot";
    case A::ToggleMute:
      return "mute";
    case A::VolumeDown:
      return "volume-down";
    case A::VolumeUp:
      return "volume-up";
    case A::ToggleLoop:
      return "loop";
    case A::ToggleHelp:
      return "help";
    case A::ToggleClock:
      return "clock";
    case A::ToggleStudyView:
      return "study-view";
  }
  return "none";
}

std::string key_label(const KeyBinding& binding) {
  std::string key = binding.key;
  bool shift = binding.modifiers & Shift;
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    // A letter is written as it is typed: "k", and "L" for Shift+l.
    if (!shift) key[0] = static_cast<char>(key[0] - 'A' + 'a');
    // The capital already tells of Shift, so "L" with Shift gives "L" and not "Shift+L", while
    // "Left" with Shift keeps its prefix.
    shift = false;
  } else if (key == "Space") {
    key = "space";
  } else if (key == "Return") {
    key = "Enter";
  } else if (key == "Escape") {
    key = "Esc";
  }
  std::string label;
  if (binding.modifiers & Ctrl) label += "Ctrl+";
  if (binding.modifiers & Alt) label += "Alt+";
  if (shift) label += "Shift+";
  label += key;
  return label;
}

// The column is the widest key list plus 5: two for the indent and at least three of gap.
// help_columns needs one space after the left part, so no entry is pushed onto a line of its own
// here.
std::string key_help_text() {
  const std::vector<KeyHelpLine> lines = help_lines(false);
  std::size_t width = 0;
  for (const KeyHelpLine& l : lines) width = std::max(width, l.keys.size());
  std::string text;
  for (const KeyHelpLine& l : lines) text += help_columns("  " + l.keys, l.help, width + 5);
  return text;
}

// Cells are joined unescaped, so key names and help texts must not contain a vertical bar.
std::string key_help_markdown() {
  std::string text = "| key | what it does |\n|---|---|\n";
  for (const KeyHelpLine& l : help_lines(true)) text += "| " + l.keys + " | " + l.help + " |\n";
  return text;
}

}  // namespace mode13
