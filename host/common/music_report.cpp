#include "host/common/music_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/gf1_registers.h"
#include "player/module_layout.h"

namespace mode13 {

namespace {

const std::string WithoutMusic = "the show plays without music";

std::string reason(int error) { return std::strerror(error); }

// Why the file cannot be read as a module at all; empty when it can. A FIFO or a socket is not
// opened: what a writer puts in it can be read only once, by the open that loads it, and a writer
// whose reader closes before reading is killed by SIGPIPE.
std::string why_unreadable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "cannot be opened: " + reason(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a module file";
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    return ::access(path.c_str(), R_OK) == 0 ? "" : "cannot be opened: " + reason(errno);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "cannot be opened: " + reason(errno);
  ::close(fd);
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "is empty";
  return {};
}

std::string why_not_opened(const std::string& path) {
  const std::string why = why_unreadable(path);
  return why.empty() ? "cannot be opened" : why;
}

std::string why_no_temporary_file(const std::string& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) return reason(errno);
  if (!S_ISDIR(st.st_mode)) return reason(ENOTDIR);
  if (::access(directory.c_str(), W_OK | X_OK) != 0) return reason(errno);
  // With every descriptor the process may have in use (ulimit -n), no name was ever the problem.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return reason(errno);
  ::close(fd);
  return "every name it tries is taken";
}

// The module as its header describes it, and what the loader made of it.
struct Described {
  std::uint32_t header_bytes = 0;
  int sample_count = 0;
  std::uint32_t pattern_count = 0;
  std::uint32_t pattern_bytes = 0;
  module_layout::SampleHeader sample_header(int k) const {  // k from 0
    return module_layout::sample_header(header, k);
  }
  std::uint32_t stored_bytes(int k) const { return sample_header(k).stored_bytes(); }
  const std::uint8_t* header = nullptr;
};

Described describe(const PlayerState& s) {
  Described d;
  d.header = s.header_buffer.data();
  d.header_bytes = static_cast<std::uint32_t>(module_layout::header_bytes(s.has_31_samples));
  d.sample_count = module_layout::sample_count(s.has_31_samples);
  d.pattern_count = module_layout::pattern_count(s.order_list);
  d.pattern_bytes = module_layout::pattern_bytes(d.pattern_count, s.channel_count);
  return d;
}

std::string patterns_of(const Described& d) {
  return std::to_string(d.pattern_count) + (d.pattern_count == 1 ? " pattern" : " patterns");
}
std::string patterns_of(const Described& d, const PlayerState& s) {
  return patterns_of(d) + " of " + std::to_string(s.channel_count) + " channels";
}

// What the file's size says about it: empty, or ending before its header, patterns or samples do.
std::optional<std::string> size_problem(const std::string& path, const Described& d) {
  struct stat st {};
  // A pipe or a device has no size to go by.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string bytes = std::to_string(size) + (size == 1 ? " byte" : " bytes");
  if (size == 0) return "is empty: " + WithoutMusic;
  // Below the larger header's size the signature that tells the layouts apart is missing too; no
  // module of either layout is that short.
  if (size < module_layout::HeaderBytes) {
    return "is too short for a module (" + bytes + ", where the header alone takes " +
           std::to_string(module_layout::HeaderBytes) + ", or " +
           std::to_string(module_layout::OldHeaderBytes) +
           " in the 15-sample layout): " + WithoutMusic;
  }
  const std::uint64_t patterns_end = d.header_bytes + std::uint64_t{d.pattern_bytes};
  if (size < patterns_end) {
    return "ends inside its patterns (" + bytes + ", where its " + patterns_of(d) +
           " end at byte " + std::to_string(patterns_end) + "): its samples are missing, " +
           WithoutMusic;
  }
  std::uint64_t samples_end = patterns_end;
  for (int k = 0; k < d.sample_count; ++k) samples_end += d.stored_bytes(k);
  if (size < samples_end) {
    return "ends inside its sample data (" + bytes + ", where its samples end at byte " +
           std::to_string(samples_end) + "): what is missing plays as silence";
  }
  return std::nullopt;
}

std::optional<std::string> sample_problem(const Described& d, const PlayerState& s) {
  int left_out = 0, first_left_out = 0;
  for (int k = 0; k < d.sample_count; ++k) {
    if (d.stored_bytes(k) > 4 && s.sample_table[static_cast<std::size_t>(k)].sample_length == 0) {
      if (left_out++ == 0) first_left_out = k + 1;
    }
  }
  if (left_out > 0) {
    return std::to_string(left_out) + (left_out == 1 ? " sample does" : " samples do") +
           " not fit into the card's " + std::to_string(gf1::DramBytes / 1024) +
           " KiB of sample memory (sample " + std::to_string(first_left_out) +
           " first): the music plays without them";
  }
  for (int k = 0; k < d.sample_count; ++k) {
    if (d.stored_bytes(k) > 65535) {
      return "sample " + std::to_string(k + 1) + " is " + std::to_string(d.stored_bytes(k)) +
             " bytes long, more than the 65535 a sample can have: it plays its first 65535";
    }
  }
  return std::nullopt;
}

std::optional<std::string> song_problem(const PlayerState& s) {
  if (s.song_length == 0) return "its song length is 0: it is played as 1";
  if (s.song_length > 128) {
    return "its song length is " + std::to_string(s.song_length) +
           ", more than the 128 entries of its order list: it is played as 128";
  }
  // 120 and above (127 most often) is no restart at all: the song starts again from its beginning.
  if (s.restart_position >= s.song_length && s.restart_position < 120) {
    return "its restart position " + std::to_string(s.restart_position) +
           " lies past the end of its " + std::to_string(s.song_length) +
           "-entry song: at the end, entry " + std::to_string(s.restart_position) +
           " repeats for ever";
  }
  return std::nullopt;
}

// Sample numbers past 31 and periods outside every note's, in the patterns in memory.
std::optional<std::string> cell_problem(const PlayerState& s) {
  if (!s.pattern_memory || s.channel_count == 0) return std::nullopt;
  const std::uint32_t row_bytes = 4u * s.channel_count;
  for (std::uint32_t at = 0; at + 4 <= s.pattern_memory_bytes; at += 4) {
    const std::uint8_t* c = s.pattern_memory + at;
    const unsigned sample = (c[0] & 0xF0) | (c[2] >> 4);
    const unsigned period = (c[0] & 0x0F) << 8 | c[1];
    // Made only for a cell found wrong: the scan passes every cell of every pattern.
    const auto where = [&] {
      return "pattern " + std::to_string(at / (64 * row_bytes)) + ", row " +
             std::to_string(at / row_bytes % 64) + ", channel " +
             std::to_string(at % row_bytes / 4 + 1);
    };
    if (sample > 31) {
      return where() + " names sample " + std::to_string(sample) +
             ", past the 31 a module can have: such cells change no sample";
    }
    if (period != 0 && (period < 108 || period > 907)) {
      return where() + " holds period " + std::to_string(period) +
             ", outside the notes' 108 to 907: it plays as the nearest note";
    }
  }
  return std::nullopt;
}

std::optional<std::string> sample_header_problem(const Described& d, const PlayerState& s) {
  for (int k = 0; k < d.sample_count; ++k) {
    const module_layout::SampleHeader h = d.sample_header(k);
    const std::string sample = "sample " + std::to_string(k + 1);
    if (h.finetune() > 15) {
      return sample + "'s finetune byte is " + std::to_string(h.finetune()) +
             ", where 0 to 15 are finetunes: only its low four bits count";
    }
    if (h.volume() > 64) {
      return sample + "'s volume is " + std::to_string(h.volume()) +
             ", more than 64: it plays at full volume";
    }
    const std::uint32_t start = h.loop_start(s.has_31_samples);
    const std::uint32_t count = h.loop_length(s.has_31_samples);
    if (d.stored_bytes(k) > 4 && count > 2 && start + count > d.stored_bytes(k)) {
      return sample + "'s loop (bytes " + std::to_string(start) + " to " +
             std::to_string(start + count) + ") runs past its end at byte " +
             std::to_string(d.stored_bytes(k)) + ": it is cut at the end";
    }
  }
  return std::nullopt;
}

}  // namespace

std::string module_refusal(const std::string& path) {
  if (path.empty()) return {};
  const std::string why = why_unreadable(path);
  return why.empty() ? why : path + ": " + why;
}

std::string module_refusal_after_start_up(const Show& show) {
  const std::string& path = show.config.module_path;
  if (path.empty()) return {};
  if (show.player.state.load_status == load_result::OpenFailed)
    return path + ": " + why_not_opened(path);
  // A pipe has no size to look at beforehand: one that gave nothing is as empty as an empty file.
  if (show.machine.dos.bytes_read() == 0) {
    return path + ": nothing could be read from it";
  }
  return {};
}

std::string music_report(const Show& show) {
  const PlayerState& s = show.player.state;
  const bool own_module = !show.config.module_path.empty();
  if (!own_module) {
    if (show.temp_module_path.empty()) {
      return show.config.temp_directory + ": cannot make the temporary module file there: " +
             why_no_temporary_file(show.config.temp_directory) + ": " + WithoutMusic;
    }
    if (!show.startup.temp_module_written) {
      return show.temp_module_path +
             ": the temporary module file could not be written in full: the music may be silent or "
             "partial";
    }
  }
  const std::string& path = own_module ? show.config.module_path : show.temp_module_path;
  if (s.load_status == load_result::OpenFailed)
    return path + ": " + why_not_opened(path) + ": " + WithoutMusic;

  const Described d = describe(s);
  if (s.load_status == load_result::OutOfMemory) {
    const std::string free = std::to_string(show.machine.dos.free_bytes()) + " bytes free";
    if (!s.pattern_memory) {
      return path + ": not enough memory for its " + patterns_of(d, s) + " (" +
             std::to_string(d.pattern_bytes) + " bytes, " + free + "): " + WithoutMusic;
    }
    return path + ": not enough memory left for reading its samples after its " +
           patterns_of(d, s) + " (" + free + "): " + WithoutMusic;
  }
  for (const auto& problem : {size_problem(path, d), sample_problem(d, s), song_problem(s),
                              cell_problem(s), sample_header_problem(d, s)}) {
    if (problem) return path + ": " + *problem;
  }
  return {};
}

}  // namespace mode13
