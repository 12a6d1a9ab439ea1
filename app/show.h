#pragma once
// The show's whole state: the machine it runs on, its two frames, the player and the scenes'
// records. Everything lives here so that a run, or a test, starts from a fresh one.
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "app/show_length.h"
#include "display/frame_buffers.h"
#include "platform/machine.h"
#include "player/player.h"
#include "render3d/render3d_state.h"

namespace mode13 {

struct ShowConfig {
  std::string temp_directory = "/tmp";  // where the temporary module copy is made
  std::string module_path;  // a module to play instead of the embedded one; empty: embedded
};

// What start-up found, for the host to report; the show itself never shows a message.
struct StartupReport {
  bool temp_module_written = false;  // how the module loaded is the player's own load_status
};

struct Show {
  Show(Machine& machine_, ShowConfig config_) : machine(machine_), config(std::move(config_)) {}
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;

  Machine& machine;
  ShowConfig config;
  FrameBuffers buffers;
  Render3dState render3d;  // the 3D scenes' meshes, work arrays and variables
  Player player{machine.gus, machine.timer, machine.dos};  // the module player; owns gus_port
  std::string temp_module_path;  // the temporary module file, empty when none could be created
  StartupReport startup;
  bool stopped_early = false;
};

// The program's entry: start-up, the scene sequence and the shutdown; returns the exit code.
int run_show(Show& show);

// The instant the scene sequence ends: the last frame's retrace has begun and its pulse is over,
// the moment the show's last wait for the retrace returns.
constexpr Instant show_end() {
  return {static_cast<std::int64_t>(ShowFrames) * MachineClock::DotsPerFrame +
              MachineClock::RetraceDots,
          MachineClock::DotClock};
}

// The show for its sound alone: start-up, the player and the card on their schedule up to the
// instant the scenes would end, and the shutdown, with no scene drawn. The scenes never touch the
// card or the player, so the sound and every access to the card's ports are the whole show's. A
// frame sink still sees each retrace begin (on the screen start-up cleared) and may end the run
// early, as in run_show.
int run_sound_only(Show& show);

// The scene sequence alone, from the tunnel's backdrop to the small mesh's last fade, as run_show
// runs it between start-up and shutdown; the benchmarks use it to time the frames without the
// music.
void run_scenes(Show& show);

// Creates the temporary module file under a free name in the temporary directory and writes the
// embedded module into it.
void write_temp_module(Show& show);
// Takes the card's base port from the ULTRASND variable of the environment block.
void read_gus_port_from_environment(std::span<const char> environment, std::uint16_t& gus_port);

}  // namespace mode13
