#pragma once
// What the host tells the user about the show's music once start-up is over. The show itself never
// says a word: it plays silently, or in part, whatever its module file held. The host looks at what
// start-up left behind (the report, the player's state, the file itself) and names the first thing
// that keeps the music from playing as the file means it.
#include <string>

#include "app/show.h"

namespace mode13 {

// One line without its "mode13: " prefix or newline, naming the file and what was wrong with it and
// what the show does about it; empty when the music plays as it is.
std::string music_report(const Show& show);

// A module the user names must at least open and hold something: if it is missing, a folder,
// unreadable or empty, the run is refused before anything is written. One line without "mode13: ",
// empty when the file can be read (a damaged module still plays, with music_report's line).
std::string module_refusal(const std::string& path);
// The same once start-up has read the module: it could not be opened after all, or nothing came.
std::string module_refusal_after_start_up(const Show& show);

}  // namespace mode13
