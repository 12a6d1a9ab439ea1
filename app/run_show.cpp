#include "app/scenes2d_assets.h"
#include "app/show.h"
#include "render3d/large_mesh_scene.h"
#include "render3d/small_mesh_scene.h"
#include "render3d/tunnel.h"

namespace mode13 {

namespace {

// The program keeps 0x5800 paragraphs (360,448 bytes) for its image and gives the rest back, from
// which the player allocates its pattern memory and sample buffer.
constexpr std::uint32_t ProgramParagraphs = 0x5800;

void start_up(Show& show) {
  Machine& m = show.machine;
  m.dos.resize_program_block(ProgramParagraphs);
  const bool own_module = !show.config.module_path.empty();
  if (!own_module) write_temp_module(show);
  read_gus_port_from_environment(m.dos.environment_block(), show.player.state.gus_port);
  gus_start_up(show.player);
  set_player_defaults(show.player.state);
  load_module(show.player,
              own_module ? show.config.module_path.c_str() : show.temp_module_path.c_str());
  start_replay(show.player);
  set_video_mode(m.vga, 0x13);
}

void shut_down(Show& show) {
  Machine& m = show.machine;
  // The interrupt reads the pattern memory, so the replay stops before the memory goes.
  stop_replay(show.player);
  free_pattern_memory(show.player);
  if (!show.temp_module_path.empty()) {
    m.dos.file_delete(show.temp_module_path.c_str());
    show.temp_module_path.clear();
  }
  set_video_mode(m.vga, 0x03);
  m.dos.exit_program(0);
}

// Start-up, then `run` between it and the shutdown.
template <typename Run>
int run_between_start_up_and_shut_down(Show& show, Run run) {
  start_up(show);
  try {
    run();
  } catch (const ShowStopped&) {
    // A closed window or a signal ends the show early, through the same orderly shutdown.
    show.stopped_early = true;
  } catch (...) {
    shut_down(show);
    throw;
  }
  shut_down(show);
  return 0;
}

}  // namespace

void run_scenes(Show& show) {
  load_render3d_assets(show.render3d, embedded_assets().meshes,
                       embedded_assets().tunnel_palette_table);
  build_tunnel_backdrop(show.render3d.triangle, show.render3d.row, show.buffers.backdrop_buffer);
  title_scene(show.machine.vga, show.buffers, title_assets(embedded_assets()));
  text_page_scene(show.machine.vga, show.buffers, page_assets(embedded_assets()), 1);
  picture_reveal_scene(show.machine.vga, show.buffers, picture_image(embedded_assets()));
  text_page_scene(show.machine.vga, show.buffers, page_assets(embedded_assets()), 2);
  large_mesh_scene(show.render3d, show.buffers, show.machine.vga);
  text_page_scene(show.machine.vga, show.buffers, page_assets(embedded_assets()), 3);
  prepare_small_mesh(show.render3d);
  small_mesh_scene(show.render3d, show.buffers, show.machine.vga);
}

int run_show(Show& show) {
  return run_between_start_up_and_shut_down(show, [&show] { run_scenes(show); });
}

int run_sound_only(Show& show) {
  return run_between_start_up_and_shut_down(show,
                                            [&show] { show.machine.clock.advance_to(show_end()); });
}

}  // namespace mode13
