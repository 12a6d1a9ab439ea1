#pragma once
// The module player's state and the operations that work on it. The player drives the sound card
// through the port bus, keeps time from the timer interrupt and reads its module through DOS.
#include <array>
#include <cstdint>

#include "platform/dos.h"
#include "platform/gf1_registers.h"
#include "platform/port_bus.h"
#include "platform/timer.h"
#include "player/module_layout.h"

namespace mode13 {

// One sample as the loader found it.
struct SampleEntry {
  std::uint32_t sample_gus_start =
      0;                            // DRAM address of the first byte: low word, bank in bits 16..23
  std::uint16_t sample_length = 0;  // bytes; 0 when not uploaded
  std::uint16_t sample_volume = 0;  // the volume byte as stored
  std::uint16_t sample_finetune = 0;     // the finetune byte as stored
  std::uint16_t sample_loop_start = 0;   // bytes
  std::uint16_t sample_loop_length = 0;  // bytes, clipped to the sample
};
using SampleTable = std::array<SampleEntry, 31>;  // entry i is sample number i + 1

// FrequencyControl values by Amiga period, 0..908.
using PitchTable = std::array<std::uint16_t, 909>;

// One module channel; channel c drives GUS voice c.
struct ChannelState {
  std::uint32_t voice_start = 0;      // DRAM address of the current sample: low word, bank word
  std::uint16_t frequency = 0;        // what the voice update writes to FrequencyControl
  std::uint16_t volume = 0;           // 0..63
  std::uint16_t previous_volume = 0;  // the level the voice was last given; 0 after a fade out
  std::uint16_t finetune_row = 0;     // finetune x 72, the byte offset of its PeriodTable row
  std::uint16_t loop_start = 0;
  std::uint16_t loop_length = 0;
  std::uint16_t play_end = 0;  // offset from voice_start where the voice stops or loops back
  std::uint16_t period = 0;    // Amiga period; 0 after a note cut
  std::uint8_t effect = 0;     // 0..15
  std::uint8_t effect_param = 0;
  std::uint8_t vibrato_position = 0;  // wraps; 256 steps a cycle
  std::uint8_t vibrato_depth = 0;     // 0..15
  std::uint8_t vibrato_speed = 0;     // speed x 16
  std::uint16_t porta_target = 0;     // period of the last note read
  std::uint16_t porta_speed = 0;
  std::uint16_t tick_in_row = 0;
  std::uint16_t sample = 0;  // 1..31; 0 before the first
  std::uint16_t previous_sample = 0;
  std::array<std::uint16_t, 3> arpeggio_periods{};
  std::uint16_t arpeggio_step = 0;  // index x 2
  // What the next voice update does to the voice besides its volume and pitch.
  enum class Trigger : std::uint16_t {
    None = 0,           // nothing (or a jump, when sample_offset is set)
    SampleChanged = 1,  // the running voice moves into the new sample
    NoteStart = 2,      // the voice restarts
  };
  Trigger trigger = Trigger::None;
  // VoiceControl that sets the voice running: gf1::control::PlayOnce or gf1::control::Loop.
  std::uint16_t voice_mode = gf1::control::PlayOnce;
  std::uint16_t sample_offset = 0;  // start offset for the next voice update; 0 none
  // The sample whose loop the voice's loop registers hold; 0 before any.
  std::uint16_t loop_sample = 0;
};

namespace load_result {
constexpr std::uint16_t Loaded = 0;
constexpr std::uint16_t OpenFailed = 1;
constexpr std::uint16_t OutOfMemory = 3;
}  // namespace load_result

struct PlayerState {
  // Filled by the loader.
  std::uint8_t has_31_samples = 0;
  std::array<std::uint8_t, module_layout::HeaderBytes> header_buffer{};
  std::uint8_t song_length = 0;
  std::uint8_t restart_position = 0;
  std::array<std::uint8_t, 128> order_list{};
  std::uint16_t gus_port = 0x220;
  FileHandle file_handle = 0;
  std::uint16_t channel_count = 0;
  std::uint16_t channel_volume_scale = 0;
  std::uint16_t load_status = 0;
  std::uint8_t* sample_buffer = nullptr;   // 65536 bytes, only while the samples are read
  std::uint8_t* pattern_memory = nullptr;  // all patterns back to back
  std::uint32_t pattern_memory_bytes = 0;  // its size, so nothing reads past it
  std::uint32_t gus_free_address = 0;      // 24 bits: low word, bank in bits 16..23
  SampleTable sample_table{};
  PitchTable pitch_table{};

  // The replay.
  std::uint16_t speed = 0;           // ticks per row
  std::uint16_t tick_countdown = 0;  // ticks left until the next row tick
  std::uint16_t next_row = 0;        // 64 or more: the next order entry starts first
  std::uint16_t order_position = 0;  // low 8 bits used
  std::uint32_t row_position = 0;    // byte offset of the next row in pattern_memory
  std::uint16_t break_row = 0;
  TimerHandler* previous_timer_handler = nullptr;
  std::uint32_t tempo_step = 0;
  std::uint32_t tempo_accumulator = 0;  // a carry out of bit 31 is a tick
  std::uint16_t ms_since_tick = 0;
  std::uint16_t chain_countdown = 0;
  std::array<ChannelState, 8> channels{};

  // Kept for those who watch the replay, read by nothing in it: the order entry whose pattern the
  // rows come from (order_position names the next one, and a position jump moves that), and the
  // tempo last set (125 until an effect F sets another), of which tempo_step keeps only the rate.
  std::uint8_t playing_order = 0;
  std::uint8_t tempo = 125;
};

struct Player;

// What the timer vector points at while the music plays.
struct ReplayInterruptHandler final : TimerHandler {
  explicit ReplayInterruptHandler(Player& p) : player(p) {}
  void on_timer_interrupt() override;
  Player& player;
};

struct Player {
  Player(PortBus& gus_ports, Timer& timer_device, Dos& dos_services)
      : gus(gus_ports), timer(timer_device), dos(dos_services) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  PortBus& gus;
  Timer& timer;
  Dos& dos;
  PlayerState state;
  ReplayInterruptHandler interrupt_handler{*this};
};

// The card's ports and registers, at state.gus_port.
void gus_select_voice(Player& p, std::uint8_t voice);
void gus_write8(Player& p, std::uint8_t reg, std::uint8_t value);
void gus_write16(Player& p, std::uint8_t reg, std::uint16_t value);
std::uint8_t gus_read8(Player& p, std::uint8_t reg);
std::uint16_t gus_read16(Player& p, std::uint8_t reg);
void gus_delay(Player& p);
void gus_poke(Player& p, std::uint32_t address, std::uint8_t value);
void gus_stop_voice(Player& p, std::uint8_t voice);
void gus_set_output(Player& p, bool on);

// Card start-up.
void build_pitch_table(PitchTable& table);
void gus_start_up(Player& p);

// Module loading.
std::uint16_t load_module(Player& p, const char* path);
void read_module(Player& p);
void upload_sample(Player& p, std::uint16_t length);
void set_channel_pans(Player& p);
void free_pattern_memory(Player& p);

// The replay clock.
void set_player_defaults(PlayerState& s);
std::uint16_t tick_rate_of_tempo(std::uint8_t tempo);  // ticks a second, 2 x tempo / 5
std::uint32_t tempo_step_of_rate(std::uint16_t rate);  // rate x 2^32 / 1000, by halves
void start_replay(Player& p);
void stop_replay(Player& p);
void replay_interrupt(Player& p);
// Whether a module is in memory that the sequencer may read.
bool module_loaded(const PlayerState& s);

// The ticks (channel records only) and the two card passes after each tick.
void row_tick(Player& p);
void effect_tick(Player& p);
void ramp_down_pass(Player& p);
void voice_update_pass(Player& p);

}  // namespace mode13
