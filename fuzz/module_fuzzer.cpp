// Arbitrary bytes as a module file: loaded through the DOS and sound-card stand-ins, then played
// for half a second of timer interrupts, ticks and voice updates, and shut down as the show does.
#include "module_machine.h"

using namespace mode13;

namespace {

// Long enough for a few rows at the default speed, and for a whole pattern or more once the
// module's own speed and tempo commands take it faster. Half a second is a whole number of PIT
// clocks, output frames and dots, so every input meets the timer, the card's output and the screen
// in the same phase as the first one does.
constexpr std::int64_t PlayMilliseconds = 500;

// One machine for the whole run (building its card, with a mebibyte of DRAM, would cost more than
// most inputs), brought back for each input to the state the show's start-up leaves: the card
// reset and every voice stopped, memory and files all given back, time at a whole half-second.
// What an input finds in the card beyond that (the DRAM past its own samples, the registers of
// voices it has not set up) reaches only the sound, never what the player reads back.
struct Show {
  Show() { machine.dos.resize_program_block(fuzz::ProgramParagraphs); }

  Instant play_start() const { return {plays * PlayMilliseconds, 1000}; }
  Instant play_end() const { return {(plays + 1) * PlayMilliseconds, 1000}; }

  // Without the analogue output stage: its filter, run on every chip frame, would cost more than
  // the voices (it has its own tests; nothing a module does reaches it but the DAC's values).
  MachineConfig config{.sample_rate = fuzz::SampleRate, .card_filter = false};
  Machine machine{config};
  std::int64_t plays = 0;
};

// Gives back what a load abandoned part way through still holds.
void release(Player& player) {
  PlayerState& s = player.state;
  if (s.sample_buffer) player.dos.mem_free(s.sample_buffer);
  s.sample_buffer = nullptr;
  free_pattern_memory(player);
  player.dos.file_close(s.file_handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ModuleFile file;
  static Show show;
  const char* path = file.hold(data, size);
  Machine& machine = show.machine;
  if (machine.clock.now() != show.play_start()) std::abort();

  fuzz::DramWatch card(machine.gus, show.config.gus_base_port);
  Player player(card, machine.timer, machine.dos);
  gus_start_up(player);
  set_player_defaults(player.state);
  try {
    load_module(player, path);
  } catch (const fuzz::UploadBudgetSpent&) {
    release(player);
    return 0;
  }
  start_replay(player);
  machine.clock.advance_to(show.play_end());
  ++show.plays;
  stop_replay(player);
  free_pattern_memory(player);

  // Whatever the file held, the player gives back every block and leaves no file open.
  if (machine.dos.live_blocks() != 0 || machine.dos.open_files() != 0) std::abort();
  return 0;
}
