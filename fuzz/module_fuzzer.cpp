// Arbitrary bytes as a module file: loaded through the DOS and sound-card stand-ins, then played for
// a few seconds of timer interrupts, ticks and voice updates, and shut down as the show does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "player/player.h"

namespace {

using namespace mode13;

// The show keeps this many paragraphs for itself; the rest is the player's.
constexpr std::uint32_t ProgramParagraphs = 0x5800;
constexpr std::int64_t PlaySeconds = 3;
// A low output rate keeps the card's mixing cheap; its voices still run through every address.
constexpr std::uint32_t SampleRate = 8000;

// The module's bytes live in a memory file that the DOS stand-in opens by name like any other.
struct ModuleFile {
  int fd = ::memfd_create("module", MFD_CLOEXEC);
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  void hold(const std::uint8_t* data, std::size_t size) {
    if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ModuleFile file;
  file.hold(data, size);

  MachineConfig config;
  config.sample_rate = SampleRate;
  Machine machine(config);
  machine.dos.resize_program_block(ProgramParagraphs);
  Player player(machine.gus_bus, machine.timer, machine.dos);

  gus_start_up(player);
  set_player_defaults(player.state);
  load_module(player, file.path.c_str());
  start_replay(player);
  machine.clock.advance_to(Instant{PlaySeconds, 1});
  stop_replay(player);
  free_pattern_memory(player);

  // Whatever the file held, the player gives back every block and leaves no file open.
  if (machine.dos.live_blocks() != 0 || machine.dos.open_files() != 0) std::abort();
  return 0;
}
