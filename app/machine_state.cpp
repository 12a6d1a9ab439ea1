/*
 * Copies the state of the running player and sound card into plain values, and records the card's
 * port accesses as they happen. snapshot_of takes the moving state and module_snapshot_of the
 * song's orders and patterns, from which pattern_row and pattern_cell_text make readable rows.
 * CardAccessCapture puts itself in front of the card's present watcher, packs each access into a
 * CardAccessRecord and passes it on; take hands over what has gathered, and a record can later be
 * unpacked and printed.
 */
#include "app/machine_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/show.h"
#include "platform/gus_access_line.h"
#include "player/periods.h"

namespace mode13 {

namespace {

// The ports the card answers, by their index in a record's kind.
constexpr std::array<std::uint16_t, 7> Ports = {
    gf1::port::MixControl, gf1::port::IrqStatus, gf1::port::VoiceSelect, gf1::port::RegisterSelect,
    gf1::port::DataLow,    gf1::port::DataHigh,  gf1::port::DramData};

// A port not in the list gives 7, one past the last index.
std::uint8_t port_index(std::uint16_t port) {
  const auto at = std::find(Ports.begin(), Ports.end(), port);
  return static_cast<std::uint8_t>(at - Ports.begin());
}

}  // namespace

// Undoes the packing in CardAccessCapture::port_access, so the two must change together: kind 15
// is port index 3, write and word. The index is capped to stay inside Ports.
GusPortAccess CardAccessRecord::access() const {
  GusPortAccess a{};
  a.chip_frame = chip_frame;
  a.port = Ports[std::min<std::size_t>(kind >> 2, Ports.size() - 1)];
  a.reg = reg;
  a.value = value;
  a.write = kind & 2;
  a.word = kind & 1;
  return a;
}

std::string CardAccessRecord::line() const { return gus_access_line(timer_interrupt, access()); }

// Note 25 gives "C#3": 25 % 12 picks the name and 25 / 12 = 2 is added to '1'. The octave stays a
// single digit for notes below 108.
std::string note_name(std::uint16_t period) {
  if (period == 0) return "---";
  static constexpr const char* Names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                            "F#", "G-", "G#", "A-", "A#", "B-"};
  const std::uint16_t note = note_of_period(period);
  return std::string(Names[note % 12]) + static_cast<char>('1' + note / 12);
}

// Reads four bytes whose sample number is split over the high halves of bytes 0 and 2. The bytes
// 11 AC 2C 40 (hex) hold period 1AC, sample 12 and effect C with 40, so "12 C40" follows the note
// name.
std::string pattern_cell_text(const std::uint8_t* cell) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const auto period = static_cast<std::uint16_t>((cell[0] & 0x0F) << 8 | cell[1]);
  const unsigned sample = (cell[0] & 0xF0u) | (cell[2] >> 4);
  const unsigned effect = cell[2] & 0x0Fu, param = cell[3];
  std::string s = note_name(period);
  s += ' ';
  if (sample) {
    s += Hex[sample >> 4];
    s += Hex[sample & 15];
  } else {
    s += "..";
  }
  s += ' ';
  // Effect 0 with a parameter is still written out, so both must be 0 for the dots.
  if (effect == 0 && param == 0) {
    s += "...";
  } else {
    s += Hex[effect];
    s += Hex[param >> 4];
    s += Hex[param & 15];
  }
  return s;
}

// With 4 channels a row takes 16 bytes, so pattern 2, row 3 starts at (128 + 3) * 16 = 2096. The
// pointer leads into module.patterns and lasts only as long as that vector is left unchanged.
const std::uint8_t* pattern_row(const ModuleSnapshot& module, std::uint8_t pattern, int row) {
  if (row < 0 || row > 63) return nullptr;
  const std::size_t row_bytes = 4u * module.channel_count;
  const std::size_t at = (pattern * 64u + static_cast<std::size_t>(row)) * row_bytes;
  // Without the test for 0, a module with no channels would pass the size check and yield a
  // pointer to an empty row.
  if (row_bytes == 0 || at + row_bytes > module.patterns.size()) return nullptr;
  return module.patterns.data() + at;
}

// Only the low 12 bits count. The highest level, 0xFFF, is 511 * 2^15 and comes to about -0.02 dB;
// level 0 is answered apart, as minus infinity.
double level_db(std::uint16_t level) {
  level &= 0xFFF;
  if (level == 0) return -std::numeric_limits<double>::infinity();
  // The gain the card mixes with: a 4-bit exponent over an 8-bit mantissa, full scale 2^24.
  const double gain = level < 256 ? level : std::ldexp(256.0 + (level & 0xFF), level >> 8);
  return 20.0 * std::log10(gain / 16777216.0);
}

// The frequency is in 1/1024 byte per chip frame, so 1024 moves a voice one byte each frame.
double voice_byte_rate(std::uint16_t frequency, int active_voices) {
  return frequency / 1024.0 * GusStandIn::chip_frame_rate_with(active_voices);
}

MachineSnapshot snapshot_of(const Show& show) {
  MachineSnapshot m;
  const PlayerState& s = show.player.state;
  PlayerSnapshot& p = m.player;
  p.channel_count = static_cast<std::uint8_t>(std::min<std::size_t>(s.channel_count, 8));
  p.started = s.order_position != 0 && p.channel_count != 0;
  if (p.started) {
    // The row read last lies just before row_position, whatever a break or jump has asked for.
    const std::uint32_t row_bytes = 4u * p.channel_count;
    // With 4 channels, a row_position of 1056 gives 1040, which is pattern 1, row 1, at 1024 bytes
    // a pattern. Below one row it falls back to 0 rather than wrapping.
    const std::uint32_t at = s.row_position >= row_bytes ? s.row_position - row_bytes : 0;
    p.pattern = static_cast<std::uint8_t>(at / (64 * row_bytes));
    p.row = static_cast<std::uint8_t>(at % (64 * row_bytes) / row_bytes);
  }
  p.order = s.playing_order;
  // Turns the countdown into a count up: at speed 6, a countdown of 6 is tick 0 and 1 is tick 5. A
  // countdown above the speed gives 0 instead of a wrapped value.
  p.tick = static_cast<std::uint8_t>(s.speed >= s.tick_countdown ? s.speed - s.tick_countdown : 0);
  p.speed = static_cast<std::uint8_t>(s.speed);
  p.tempo = s.tempo;
  p.tick_rate = static_cast<std::uint8_t>(tick_rate_of_tempo(s.tempo));
  for (std::size_t c = 0; c < p.channels.size(); ++c) {
    const ChannelState& from = s.channels[c];
    ChannelSnapshot& to = p.channels[c];
    to.period = from.period;
    to.frequency = from.frequency;
    to.sample = static_cast<std::uint8_t>(from.sample);
    to.volume = static_cast<std::uint8_t>(from.volume);
    to.effect = from.effect;
    to.effect_param = from.effect_param;
    to.trigger = static_cast<std::uint8_t>(from.trigger);
    to.sample_start = from.voice_start & gf1::DramMask;
  }
  const GusStandIn& card = show.machine.gus;
  for (int v = 0; v < gf1::VoiceCount; ++v) {
    const GusStandIn::Voice& from = card.voice(v);
    VoiceSnapshot& to = m.voices[static_cast<std::size_t>(v)];
    to.position = static_cast<std::uint32_t>(from.wave.value);
    to.loop_start = static_cast<std::uint32_t>(from.wave.low);
    to.loop_end = static_cast<std::uint32_t>(from.wave.high);
    to.frequency = from.frequency;
    to.level = static_cast<std::uint16_t>(from.ramp.value);
    to.ramp_start = static_cast<std::uint16_t>(from.ramp.low);
    to.ramp_end = static_cast<std::uint16_t>(from.ramp.high);
    to.voice_control = from.wave.control;
    to.ramp_control = from.ramp.control;
    to.ramp_rate = from.ramp_rate;
    to.pan = from.pan;
  }
  m.active_voices = static_cast<std::uint8_t>(card.active_voices());
  m.timer_interrupts = static_cast<std::uint32_t>(show.machine.clock.timer_interrupts());
  m.chip_frame = static_cast<std::uint32_t>(card.chip_frame_now());
  return m;
}

// Without a loaded module the snapshot stays as constructed, and pattern_row finds no row in it.
// The pattern bytes are copied, so the snapshot does not depend on the player's memory.
ModuleSnapshot module_snapshot_of(const Show& show) {
  ModuleSnapshot m;
  const PlayerState& s = show.player.state;
  if (!module_loaded(s)) return m;
  m.song_length = s.song_length;
  m.channel_count = static_cast<std::uint8_t>(s.channel_count);
  m.order_list = s.order_list;
  m.patterns.assign(s.pattern_memory, s.pattern_memory + s.pattern_memory_bytes);
  return m;
}

// The card's watcher is read into next_ before this one replaces it. Card and clock are held by
// reference and must outlive the capture.
CardAccessCapture::CardAccessCapture(GusStandIn& card, const MachineClock& clock)
    : card_(card), clock_(clock), next_(card.port_watcher()) {
  card_.set_port_watcher(this);
}

// A watcher installed later is left in place. Nested captures should end in reverse order, since
// the later one holds a pointer to the earlier as its next_.
CardAccessCapture::~CardAccessCapture() {
  if (card_.port_watcher() == this) card_.set_port_watcher(next_);
}

void CardAccessCapture::port_access(const GusPortAccess& a) {
  // The clock counts the running timer's interrupts; the count stands when it stops.
  interrupts_ = std::max(interrupts_, static_cast<std::uint32_t>(clock_.timer_interrupts()));
  CardAccessRecord r;
  r.timer_interrupt = interrupts_;
  r.chip_frame = static_cast<std::uint32_t>(a.chip_frame);
  r.value = a.value;
  r.reg = a.reg;
  r.kind =
      static_cast<std::uint8_t>(port_index(a.port) << 2 | (a.write ? 2 : 0) | (a.word ? 1 : 0));
  pending_.push_back(r);
  if (next_) next_->port_access(a);
}

// The swap leaves pending_ empty for the next batch without copying records. No lock guards it, so
// it must not run at the same time as port_access.
std::vector<CardAccessRecord> CardAccessCapture::take() {
  std::vector<CardAccessRecord> out;
  out.swap(pending_);
  return out;
}

}  // namespace mode13
