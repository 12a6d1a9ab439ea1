#pragma once
// The machine as it stands at a frame: the player's state after the frame's timer interrupts, the
// card's 32 voices at the instant the frame's retrace begins, and the accesses to the card's ports
// since the frame before, kept compact so that a recording holds them for every frame of the show.
// Reading them changes nothing: the card has made its sound up to that instant already.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gus_stand_in.h"

namespace mode13 {

struct Show;

// One module channel as the player holds it.
struct ChannelSnapshot {
  std::uint16_t period = 0;     // Amiga period; 0 after a note cut
  std::uint16_t frequency = 0;  // what the voice update writes to FrequencyControl
  std::uint8_t sample = 0;      // 1..31; 0 before the first
  std::uint8_t volume = 0;      // 0..63
  std::uint8_t effect = 0;      // 0..15, of the row read last
  std::uint8_t effect_param = 0;
  std::uint8_t trigger = 0;  // what the next voice update does: 0 nothing, 1 sample change, 2 start
  std::uint32_t sample_start = 0;  // the card's address of the current sample's first byte
};

struct PlayerSnapshot {
  bool started = false;        // a row has been read
  std::uint8_t order = 0;      // the order entry the rows come from
  std::uint8_t pattern = 0;    // its pattern
  std::uint8_t row = 0;        // the row read last, 0..63
  std::uint8_t tick = 0;       // ticks since that row was read
  std::uint8_t speed = 0;      // ticks a row
  std::uint8_t tempo = 0;      // the tempo last set
  std::uint8_t tick_rate = 0;  // ticks a second that tempo gives
  std::uint8_t channel_count = 0;
  std::array<ChannelSnapshot, 8> channels{};
};

// One voice of the card, its registers as the chip holds them.
struct VoiceSnapshot {
  std::uint32_t position = 0;    // 20-bit address << 10 | 10-bit fraction
  std::uint32_t loop_start = 0;  // the same units
  std::uint32_t loop_end = 0;
  std::uint16_t frequency = 0;   // FrequencyControl: the position moves by it / 1024 bytes a frame
  std::uint16_t level = 0;       // the 12-bit logarithmic volume
  std::uint16_t ramp_start = 0;  // 12-bit levels
  std::uint16_t ramp_end = 0;
  std::uint8_t voice_control = 0;  // VoiceControl's bits (stopped, stop, loop, both ways, back)
  std::uint8_t ramp_control = 0;   // RampControl's bits, the same meaning for the level
  std::uint8_t ramp_rate = 0;      // RampRate: step in bits 5..0, every 1, 8, 64, 512 frames
  std::uint8_t pan = 0;            // 0 far left .. 15 far right
};

struct MachineSnapshot {
  PlayerSnapshot player;
  std::array<VoiceSnapshot, gf1::VoiceCount> voices{};
  std::uint8_t active_voices = 0;      // voices 0..active_voices - 1 are served
  std::uint32_t timer_interrupts = 0;  // the replay clock's interrupts so far
  std::uint32_t chip_frame = 0;        // the card's frame in making
};

// One access to the card's ports, in 12 bytes.
struct CardAccessRecord {
  std::uint32_t timer_interrupt = 0;
  std::uint32_t chip_frame = 0;
  std::uint16_t value = 0;
  std::uint8_t reg = 0;   // RegisterSelect after the access
  std::uint8_t kind = 0;  // the port's index << 2 | written << 1 | 16-bit

  GusPortAccess access() const;
  // As the card log writes it.
  std::string line() const;
};

// The module's patterns and order list, for showing the rows around the one being read.
struct ModuleSnapshot {
  std::uint8_t song_length = 0;
  std::uint8_t channel_count = 0;
  std::array<std::uint8_t, 128> order_list{};
  std::vector<std::uint8_t> patterns;  // all patterns back to back: 64 rows of 4-byte cells each
};

// What a snapshot's numbers mean to a listener.
// A note's name as trackers write it ("C-2", "F#3"; "---" for period 0), the nearest note of the
// finetune-0 grid, C-1 being period 856.
std::string note_name(std::uint16_t period);
// A pattern cell (the module's 4 bytes) as trackers write it: "C-2 01 C24", with dots for what it
// leaves out ("--- .. ...").
std::string pattern_cell_text(const std::uint8_t* cell);
// Row `row` (0..63) of pattern `pattern`: its channel_count cells of 4 bytes each, or null where it
// lies past the module's patterns.
const std::uint8_t* pattern_row(const ModuleSnapshot& module, std::uint8_t pattern, int row);
// A 12-bit level in dB below the chip's full scale (-infinity for level 0, true silence).
double level_db(std::uint16_t level);
// Bytes a second a voice plays at with `active_voices` served.
double voice_byte_rate(std::uint16_t frequency, int active_voices);
// Whether a VoiceControl or RampControl value has the voice, or the ramp, running.
constexpr bool control_running(std::uint8_t control) {
  return (control & (gf1::control::Stopped | gf1::control::Stop)) == 0;
}

MachineSnapshot snapshot_of(const Show& show);
ModuleSnapshot module_snapshot_of(const Show& show);

// Watches the card's ports while a show runs and hands over the accesses of each frame; another
// watcher already on the card (a card log) goes on seeing every access.
class CardAccessCapture final : public GusPortWatcher {
 public:
  CardAccessCapture(GusStandIn& card, const MachineClock& clock);
  ~CardAccessCapture() override;
  CardAccessCapture(const CardAccessCapture&) = delete;
  CardAccessCapture& operator=(const CardAccessCapture&) = delete;

  void port_access(const GusPortAccess& access) override;
  // The accesses since the last take.
  std::vector<CardAccessRecord> take();
  std::uint32_t timer_interrupts() const { return interrupts_; }

 private:
  GusStandIn& card_;
  const MachineClock& clock_;
  GusPortWatcher* next_;
  std::vector<CardAccessRecord> pending_;
  std::uint32_t interrupts_ = 0;
};

}  // namespace mode13
