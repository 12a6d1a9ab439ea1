#pragma once
// The sound card in software, around its GF1 chip: the ports, 32 voices playing 8-bit samples from
// 1 MiB of DRAM with linear interpolation, logarithmic volumes with hardware ramps, constant-power
// pan, mixed at the chip's own frame rate (620544 / active voices a second, the rate at which the
// show's 20 voices play FrequencyControl x 30.3 bytes a second), then the card's output stage on to
// the host's rate. Every port access first brings the sound up to the clock's now(), so a register
// write takes effect at its exact chip frame.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gf1_registers.h"
#include "platform/gus_output_stage.h"
#include "platform/machine_clock.h"
#include "platform/port_bus.h"
#include "platform/sound_output.h"

namespace mode13 {

// One access to the card's ports, as a watcher sees it.
struct GusPortAccess {
  std::int64_t chip_frame;  // the chip frame in making at the access
  std::uint16_t port;       // offset from the card's base port
  std::uint8_t reg;         // RegisterSelect after the access
  std::uint16_t value;      // written, or read
  bool write;
  bool word;  // a 16-bit access
};

struct GusPortWatcher {
  virtual ~GusPortWatcher() = default;
  virtual void port_access(const GusPortAccess& access) = 0;
};

class GusStandIn final : public PortBus, public SoundSource {
 public:
  // What the chip moves between two bounds by a step per update, by the control bits of one
  // register: a voice's wave position (VoiceControl) and its volume level (RampControl) are both
  // one.
  struct Motion {
    std::int64_t value = 0;  // the position or the level
    std::int64_t low = 0;    // loop start or ramp start, in the value's units
    std::int64_t high = 0;   // loop end or ramp end
    std::int64_t step = 0;   // how far one update moves the value
    std::uint8_t control = gf1::control::StopNow;
  };

  // One voice's registers as the chip holds them.
  struct Voice {
    // Position: 20-bit address << 10 | 10-bit fraction, of which the registers show the upper 9
    // bits; the bounds are the loop start and end, the step the position's move per chip frame,
    // FrequencyControl / 1024 bytes.
    Motion wave;
    // Level: the 12-bit logarithmic volume (CurrentVolume bits 15..4); the bounds are RampStart and
    // RampEnd as 12-bit levels, the step RampRate's bits 5..0.
    Motion ramp;
    std::uint16_t frequency = 0;    // FrequencyControl
    std::uint8_t ramp_rate = 0;     // bits 5..0 step, bits 7..6 update every 1, 8, 64, 512 frames
    std::uint8_t pan = 7;           // 0 far left .. 15 far right
    std::uint32_t ramp_frames = 0;  // chip frames since the last ramp update
  };

  // `filter`: the card's analogue output stage; without it the DAC's hold goes straight to the
  // host. Without `host_sound` there is no output stage at all, and no sound at the host's rate.
  GusStandIn(MachineClock& clock, std::uint16_t base_port, std::uint32_t sample_rate,
             bool filter = true, bool host_sound = true);

  void set_output(SoundOutput* output) { output_ = output; }
  // Sees the DAC's value of every chip frame, before the output stage (for tests and tools).
  void set_dac_output(SoundOutput* dac) { dac_output_ = dac; }
  // Sees every access to the card's ports, in order; watching changes nothing of the sound.
  void set_port_watcher(GusPortWatcher* watcher) { watcher_ = watcher; }
  GusPortWatcher* port_watcher() const { return watcher_; }
  // Voices whose bit is set (voice v: bit v) are mixed at no level: they move, ramp and stop as
  // ever, and add nothing to the sound. For listening to some of the music's channels only.
  void set_muted_voices(std::uint32_t mask) { muted_voices_ = mask; }
  std::uint32_t muted_voices() const { return muted_voices_; }

  void out8(std::uint16_t port, std::uint8_t value) override;
  void out16(std::uint16_t port, std::uint16_t value) override;
  std::uint8_t in8(std::uint16_t port) override;
  std::uint16_t in16(std::uint16_t port) override;

  // Produces every output frame before `until`.
  void render_until(Instant until) override;

  // Inspection, for tests and tools.
  std::uint16_t base_port() const { return base_; }
  std::uint32_t sample_rate() const { return rate_; }
  std::int64_t frames_rendered() const { return rendered_; }
  const Voice& voice(int v) const { return voices_[static_cast<std::size_t>(v & 31)]; }
  std::uint8_t dram(std::uint32_t address) const { return dram_[address & gf1::DramMask]; }
  int active_voices() const { return active_voices_; }
  bool output_audible() const;
  // The chip's own output frame rate for the active voice count, in frames per second.
  double chip_frame_rate() const;
  // The same with `active_voices` served.
  static double chip_frame_rate_with(int active_voices);
  std::int64_t chip_frames() const { return chip_frames_; }
  // The chip frame in making at the clock's now(), whether or not the sound has caught up.
  std::int64_t chip_frame_now() const;
  const GusOutputStage& output_stage() const { return *stage_; }  // with host sound only
  // Where the processor has them, voices are mixed with vector instructions; off, the plain code
  // gives the same frames (for tests).
  void set_vector_mix(bool on) { vector_mix_ = vector_mix_ && on; }
  bool vector_mix() const { return vector_mix_; }

 private:
  static constexpr std::size_t ChunkFrames = 256;

  void sync();
  // A port's offset from the card's base port.
  std::uint16_t offset_of(std::uint16_t port) const {
    return static_cast<std::uint16_t>(port - base_);
  }
  void write_port8(std::uint16_t port, std::uint8_t value);
  std::uint8_t read_port8(std::uint16_t port);
  void watch(std::uint16_t port, std::uint16_t value, bool write, bool word);
  void commit(std::uint8_t reg, std::uint16_t value);
  std::uint16_t read_register(std::uint8_t reg);
  void set_active_voices(std::uint8_t value);
  void run_chip(std::int64_t frames);
  void mix_voice(Voice& v, bool muted, std::size_t frames, std::int32_t* left,
                 std::int32_t* right) const;
  static void run_ramp(Voice& v, std::size_t frames);

  MachineClock& clock_;
  std::uint16_t base_;
  std::uint32_t rate_;
  SoundOutput* output_ = nullptr;
  SoundOutput* dac_output_ = nullptr;
  GusPortWatcher* watcher_ = nullptr;
  std::int64_t rendered_ = 0;
  Instant synced_{-1, 1};  // the last render's end

  // The card's memory, and after it a copy of its first byte, so that the byte after the last
  // address is there without wrapping the address (and two more, so that four bytes can be read
  // from any address).
  std::vector<std::uint8_t> dram_;
  std::array<Voice, gf1::VoiceCount> voices_{};
  std::uint8_t voice_select_ = 0;
  std::uint8_t register_select_ = 0;
  std::uint8_t data_low_ = 0;  // low byte latched for a 16-bit register
  std::uint32_t dram_address_ = 0;
  std::uint8_t mix_control_ =
      gf1::mix::LineInOff | gf1::mix::LineOutOff;  // off until the driver turns it on
  std::uint8_t reset_ = 0;                         // chip held in reset at power-on
  std::uint8_t dma_control_ = 0, timer_control_ = 0, sampling_control_ = 0;
  std::uint8_t active_voices_register_ = gf1::active_voices_value(14);
  int active_voices_ = 14;
  int frame_ticks_ = 14;  // ChipClock ticks a chip frame: the active voices, at least 14
  std::int64_t next_frame_tick_ = 0;  // when the next chip frame is made, in ChipClock ticks
  std::int64_t chip_frames_ = 0;
  std::unique_ptr<GusOutputStage> stage_;
  bool vector_mix_ = false;
  std::uint32_t muted_voices_ = 0;
};

}  // namespace mode13
