// Arbitrary bytes as a module file, loaded through the DOS stand-in onto a bus that only watches
// the uploads, and released again, with nothing played: the loader's paths at the fuzzer's full
// speed.
#include "module_machine.h"

using namespace mode13;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ModuleFile file;
  const char* path = file.hold(data, size);

  // Only what the loader touches, built afresh for each input.
  DosStandIn dos(DosConfig{});
  dos.resize_program_block(fuzz::ProgramParagraphs);
  MachineClock clock;
  TimerStandIn timer(clock);
  EmptyPortBus no_card;
  fuzz::DramWatch card(no_card, PlayerState{}.gus_port);
  Player player(card, timer, dos);
  try {
    load_module(player, path);
  } catch (const fuzz::UploadBudgetSpent&) {
    return 0;  // its blocks and file go with the DOS stand-in
  }
  free_pattern_memory(player);
  if (dos.live_blocks() != 0 || dos.open_files() != 0) std::abort();
  return 0;
}
