// Reads a module file: the order list, every pattern into one memory block, the sample table, and
// the sample bytes into the card's DRAM.
#include <algorithm>
#include <cstring>

#include "platform/gf1_registers.h"
#include "player/module_layout.h"
#include "player/player.h"
#include "player/tables.h"

namespace mode13 {

namespace {

namespace layout = module_layout;

struct Signature {
  char text[5];
  std::uint16_t channel_count;
  std::uint16_t channel_volume_scale;
};
constexpr Signature Signatures[] = {
    {"M.K.", 4, 64}, {"FLT4", 4, 64}, {"6CHN", 6, 48}, {"8CHN", 8, 32}, {"OCTA", 8, 32},
};

constexpr std::uint32_t SampleBufferBytes = 65536;
constexpr std::uint16_t LongestRead = 65535;  // one DOS read moves at most this much

// A read the file cannot satisfy leaves zeros, never what an earlier read put there.
void read_bytes(Player& p, std::uint8_t* destination, std::uint16_t count) {
  const std::uint16_t got = p.dos.file_read(p.state.file_handle, destination, count).value_or(0);
  if (got < count) std::fill(destination + got, destination + count, std::uint8_t{0});
}

// Moves the file on by `count` bytes, through the sample buffer.
void skip_bytes(Player& p, std::uint32_t count) {
  while (count > 0) {
    const auto piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, LongestRead));
    read_bytes(p, p.state.sample_buffer, piece);
    count -= piece;
  }
}

void read_patterns(Player& p, std::uint32_t pattern_bytes) {
  std::uint8_t* destination = p.state.pattern_memory;
  for (std::uint32_t piece = 0; piece < pattern_bytes / 65536; ++piece) {
    read_bytes(p, destination, LongestRead);
    read_bytes(p, destination + LongestRead, 1);
    destination += 65536;
  }
  read_bytes(p, destination, static_cast<std::uint16_t>(pattern_bytes % 65536));
}

void read_sample(Player& p, SampleEntry& entry, layout::SampleHeader header) {
  PlayerState& s = p.state;
  const std::uint32_t stored_bytes = header.stored_bytes();
  entry.sample_length = 0;
  if (stored_bytes > 4) {
    // A length is a 16-bit byte count: a longer sample keeps its first 65535 bytes.
    const auto length =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(stored_bytes, LongestRead));
    read_bytes(p, s.sample_buffer, length);
    // A sample that would run past the end of the DRAM stays out, so nothing overwrites the
    // samples already there.
    if (s.gus_free_address + length + 1u <= gf1::DramBytes) {
      entry.sample_length = length;
      entry.sample_gus_start = s.gus_free_address;
      upload_sample(p, length);
    }
    skip_bytes(p, stored_bytes - length);
  } else {
    skip_bytes(p, stored_bytes);  // 0, 2 or 4 bytes that no voice plays
  }
  entry.sample_finetune = header.finetune();
  entry.sample_volume = header.volume();

  std::uint32_t start = header.loop_start(s.has_31_samples);
  std::uint32_t count = header.loop_length(s.has_31_samples);
  // The loop is kept inside the sample; one that starts at or past its end is no loop.
  const std::uint32_t length = entry.sample_length;
  if (start >= length) {
    start = length;
    count = 0;
  } else if (start + count > length) {
    count = length - start;
  }
  entry.sample_loop_start = static_cast<std::uint16_t>(start);
  entry.sample_loop_length = static_cast<std::uint16_t>(count);
}

}  // namespace

std::uint16_t load_module(Player& p, const char* path) {
  const auto handle = p.dos.file_open_read(path);
  if (!handle) {
    p.state.load_status = load_result::OpenFailed;
    return p.state.load_status;
  }
  p.state.file_handle = *handle;
  read_module(p);
  p.dos.file_close(p.state.file_handle);
  return p.state.load_status;
}

void read_module(Player& p) {
  PlayerState& s = p.state;
  s.channel_volume_scale = 64;
  read_bytes(p, s.header_buffer.data(), layout::HeaderBytes);
  s.channel_count = 4;

  std::size_t order_list_at = layout::OldOrderListAt;
  s.has_31_samples = 0;
  for (const Signature& sig : Signatures) {
    if (std::memcmp(s.header_buffer.data() + layout::SignatureAt, sig.text, 4) == 0) {
      s.channel_count = sig.channel_count;
      s.channel_volume_scale = sig.channel_volume_scale;
      s.has_31_samples = 1;
      order_list_at = layout::OrderListAt;
      break;
    }
  }
  if (!s.has_31_samples) {
    // The older layout: 15 samples, and the patterns start at 600.
    p.dos.file_seek_start(s.file_handle);
    read_bytes(p, s.header_buffer.data(), layout::OldHeaderBytes);
  }

  s.song_length = s.header_buffer[order_list_at - 2];
  s.restart_position = s.header_buffer[order_list_at - 1];
  std::copy_n(s.header_buffer.begin() + static_cast<std::ptrdiff_t>(order_list_at), 128,
              s.order_list.begin());

  const std::uint32_t pattern_bytes =
      layout::pattern_bytes(layout::pattern_count(s.order_list), s.channel_count);

  s.pattern_memory = p.dos.mem_alloc(pattern_bytes / 16);
  if (!s.pattern_memory) {
    s.load_status = load_result::OutOfMemory;
    set_channel_pans(p);
    return;
  }
  s.pattern_memory_bytes = pattern_bytes;
  read_patterns(p, pattern_bytes);

  const int sample_count = layout::sample_count(s.has_31_samples);
  s.sample_buffer = p.dos.mem_alloc(SampleBufferBytes / 16);
  if (!s.sample_buffer) {
    s.load_status = load_result::OutOfMemory;
    set_channel_pans(p);
    return;
  }
  s.gus_free_address = 0;
  for (int k = 0; k < sample_count; ++k) {
    read_sample(p, s.sample_table[static_cast<std::size_t>(k)],
                layout::sample_header(s.header_buffer.data(), k));
  }
  p.dos.mem_free(s.sample_buffer);
  s.sample_buffer = nullptr;
  s.load_status = load_result::Loaded;
  set_channel_pans(p);
}

// The sample's bytes, then its last byte once more so that the card's interpolation at the end
// has a neighbour that belongs to the sample.
void upload_sample(Player& p, std::uint16_t length) {
  PlayerState& s = p.state;
  std::uint32_t a = s.gus_free_address;
  for (std::uint32_t i = 0; i < length; ++i) {
    gus_poke(p, a, s.sample_buffer[i]);
    a = (a + 1) & 0xFF'FFFF;  // the low word carries into the 8-bit bank
  }
  if (length > 0) {
    gus_poke(p, a, s.sample_buffer[length - 1]);
    a = (a + 1) & 0xFF'FFFF;
  }
  s.gus_free_address = a;
}

void set_channel_pans(Player& p) {
  const auto& pans = PanTable[std::clamp(p.state.channel_count / 2 - 2, 0, 2)];
  for (std::uint8_t v = 0; v < p.state.channel_count && v < pans.size(); ++v) {
    gus_select_voice(p, v);
    gus_write8(p, gf1::reg::PanPosition, pans[v]);
  }
}

void free_pattern_memory(Player& p) {
  if (!p.state.pattern_memory) return;
  p.dos.mem_free(p.state.pattern_memory);
  p.state.pattern_memory = nullptr;
  p.state.pattern_memory_bytes = 0;
}

}  // namespace mode13
