#include "app/placeholders.h"

namespace mode13 {

void placeholder_gus_start_up(Show&) {}
void placeholder_set_player_defaults(Show&) {}
void placeholder_load_module(Show&, const char*) {}
void placeholder_start_replay(Show&) {}
void placeholder_stop_replay(Show&) {}
void placeholder_free_pattern_memory(Show&) {}

void placeholder_build_tunnel_backdrop(Show&) {}
void placeholder_large_mesh_scene(Show& show) { wait_frames(show.machine.vga, 300); }
void placeholder_prepare_small_mesh(Show&) {}
void placeholder_small_mesh_scene(Show& show) { wait_frames(show.machine.vga, 1066); }

}  // namespace mode13
