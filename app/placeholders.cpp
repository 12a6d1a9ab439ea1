/*
 * Gives each player placeholder an empty body, so calling one leaves the Show untouched.
 */
#include "app/placeholders.h"

namespace mode13 {

void placeholder_gus_start_up(Show&) {}
void placeholder_set_player_defaults(Show&) {}
void placeholder_load_module(Show&, const char*) {}
void placeholder_start_replay(Show&) {}
void placeholder_stop_replay(Show&) {}
void placeholder_free_pattern_memory(Show&) {}

}  // namespace mode13
