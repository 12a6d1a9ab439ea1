// Placeholders for the row and effect ticks and the two card passes: they do nothing yet.
#include "player/player.h"

namespace mode13 {

void placeholder_row_tick(Player&) {}
void placeholder_effect_tick(Player&) {}
void placeholder_ramp_down_pass(Player&) {}
void placeholder_voice_update_pass(Player&) {}

}  // namespace mode13
