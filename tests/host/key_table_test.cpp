// The one key table against every place that shows or uses it: the window's mapping of SDL's keys,
// --help (and so the manual page made from it) and the README. Any of them differing fails here.
#include "app/key_table.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "host/cli/options.h"
#include "host/window/live_keys.h"

namespace mode13 {
namespace {

using A = PlayerAction;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The words of a text with every run of spaces and line breaks as one space, as help wraps them.
std::string words(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

Uint16 sdl_modifiers(std::uint8_t m) {
  return static_cast<Uint16>((m & Shift ? KMOD_LSHIFT : 0) | (m & Ctrl ? KMOD_LCTRL : 0) |
                             (m & Alt ? KMOD_LALT : 0));
}

TEST(KeyTable, TheWindowDoesWhatTheTableSaysForEveryKey) {
  const KeyMap keys(SDL_GetKeyFromName);
  ASSERT_TRUE(keys.complete());
  std::set<std::pair<SDL_Keycode, std::uint8_t>> seen;
  for (const KeyBinding& b : key_table()) {
    const SDL_Keycode code = SDL_GetKeyFromName(b.key);
    // The names are SDL's own, so every front end that reads SDL's names finds the same key.
    EXPECT_STREQ(SDL_GetKeyName(code), b.key);
    EXPECT_TRUE(seen.insert({code, b.modifiers}).second) << b.key << " is bound twice";
    EXPECT_EQ(keys.action_for_key(code, sdl_modifiers(b.modifiers), false), b.action) << b.key;
    EXPECT_EQ(keys.action_for_key(code, sdl_modifiers(b.modifiers), true),
              b.repeats ? b.action : A::None)
        << b.key << " held down";
  }
}

TEST(KeyTable, TheKeysPlayersKnowAndOnlyThose) {
  const KeyMap keys(SDL_GetKeyFromName);
  const struct {
    SDL_Keycode key;
    Uint16 mod;
    A action;
  } rows[] = {
      {SDLK_SPACE, 0, A::TogglePause},
      {SDLK_k, 0, A::TogglePause},
      {SDLK_p, 0, A::TogglePause},
      {SDLK_LEFT, 0, A::Back5s},
      {SDLK_RIGHT, KMOD_RSHIFT, A::Forward1s},
      {SDLK_j, 0, A::Back10s},
      {SDLK_l, 0, A::Forward10s},
      {SDLK_l, KMOD_LSHIFT, A::ToggleLoop},
      {SDLK_COMMA, 0, A::StepBack},
      {SDLK_PERIOD, 0, A::StepForward},
      {SDLK_PAGEUP, 0, A::PreviousScene},
      {SDLK_END, 0, A::LastFrame},
      {SDLK_UP, 0, A::VolumeUp},
      {SDLK_9, 0, A::VolumeDown},
      {SDLK_RETURN, KMOD_RALT, A::ToggleFullscreen},
      {SDLK_KP_ENTER, KMOD_LALT, A::ToggleFullscreen},
      {SDLK_F5, KMOD_RCTRL, A::Screenshot},
      // "?" arrives as Shift and the key that types it.
      {SDLK_SLASH, KMOD_LSHIFT, A::ToggleHelp},
      {SDLK_QUESTION, KMOD_LSHIFT, A::ToggleHelp},
      {SDLK_F1, 0, A::ToggleHelp},
      {SDLK_o, 0, A::ToggleClock},
      {SDLK_TAB, 0, A::ToggleStudyView},
      {SDLK_ESCAPE, 0, A::LeaveFullscreenOrQuit},
      {SDLK_q, 0, A::Quit},
      // Not the player's: the desktop's shortcuts, other modifiers, and keys of no meaning here.
      {SDLK_q, KMOD_LCTRL, A::None},
      {SDLK_f, KMOD_LGUI, A::None},
      {SDLK_l, KMOD_LCTRL, A::None},
      {SDLK_SLASH, 0, A::None},
      {SDLK_RETURN, 0, A::None},
      {SDLK_F5, 0, A::None},
      {SDLK_x, 0, A::None},
  };
  for (const auto& r : rows)
    EXPECT_EQ(keys.action_for_key(r.key, r.mod, false), r.action)
        << SDL_GetKeyName(r.key) << " with " << r.mod;
}

TEST(KeyTable, HelpTheManualPageAndTheReadmeListTheSameKeys) {
  const std::string lines = key_help_text();
  for (const KeyBinding& b : key_table()) {
    EXPECT_NE(lines.find(key_label(b)), std::string::npos) << b.key;
    EXPECT_NE(words(lines).find(b.help), std::string::npos) << b.key;
  }
  const char* help[] = {"mode13", "--help"};
  const ParseOutcome h = parse_command_line(2, help);
  EXPECT_NE(h.output.find(lines), std::string::npos) << h.output;
  const std::string readme = read_file(MODE13_SOURCE_DIR "/README.md");
  EXPECT_NE(readme.find(key_help_markdown()), std::string::npos)
      << "the README's table of keys should read:\n"
      << key_help_markdown();
#ifdef MODE13_MAN_PAGE
  // help2man keeps each line's words; roff writes a minus as "\-".
  std::string page = read_file(MODE13_MAN_PAGE);
  for (std::size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
  page = words(page);
  for (const KeyHelpLine& l : key_help_lines())
    EXPECT_NE(page.find(l.help), std::string::npos) << l.help;
#endif
}

TEST(KeyTable, LabelsReadAsTyped) {
  EXPECT_EQ(key_label({"Space", NoModifier, A::TogglePause, false, ""}), "space");
  EXPECT_EQ(key_label({"K", NoModifier, A::TogglePause, false, ""}), "k");
  EXPECT_EQ(key_label({"L", Shift, A::ToggleLoop, false, ""}), "L");
  EXPECT_EQ(key_label({"Left", Shift, A::Back1s, true, ""}), "Shift+Left");
  EXPECT_EQ(key_label({"Return", Alt, A::ToggleFullscreen, false, ""}), "Alt+Enter");
  EXPECT_EQ(key_label({"F5", Ctrl, A::Screenshot, false, ""}), "Ctrl+F5");
  EXPECT_EQ(std::string(action_name(A::Back5s)), "back-5s");
}

}  // namespace
}  // namespace mode13
