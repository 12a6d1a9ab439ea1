#pragma once
// PLACEHOLDERS for the parts of the show that are not built yet. Each scene placeholder waits out
// exactly its scene's frame count, so the show keeps its length; the player placeholders do nothing
// and the show is silent. Each goes away when the real operation lands.
#include "app/show.h"

namespace mode13 {

void placeholder_gus_start_up(Show& show);
void placeholder_set_player_defaults(Show& show);
void placeholder_load_module(Show& show, const char* path);
void placeholder_start_replay(Show& show);
void placeholder_stop_replay(Show& show);
void placeholder_free_pattern_memory(Show& show);

}  // namespace mode13
