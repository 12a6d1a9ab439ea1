#pragma once
// What happens to the card's sound after the chip: its DAC holds each chip frame's value until the
// next, the analogue output stage softens the highest of the images that the hold leaves above half
// the chip's rate, and a resampler (speexdsp's, in its fixed-point form) brings the result to the
// host's rate. All of it is integer arithmetic, so the same frames come out on every machine,
// natively and in WebAssembly.
#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;
struct mode13_resampler_entry_points;

namespace mode13 {

class GusOutputStage {
 public:
  // The clock the chip serves its voices by: one voice every tick, a frame every `voices` ticks.
  // 30.3 x 1024 x 20 ticks a second, so that with the show's 20 voices a FrequencyControl value v
  // (v / 1024 bytes a frame) plays v x 30.3 bytes a second, the rate its pitch table was made for.
  static constexpr std::int64_t ChipClock = 620'544;
  // The analogue output stage: a two-pole low-pass (Butterworth), -3 dB here.
  static constexpr double FilterCutoff = 16'000;

  GusOutputStage(std::uint32_t host_rate, bool filter);
  ~GusOutputStage();
  GusOutputStage(const GusOutputStage&) = delete;
  GusOutputStage& operator=(const GusOutputStage&) = delete;

  // From the next frame on the chip makes a frame every `ticks` ticks of its clock.
  void set_frame_ticks(int ticks);
  // The DAC's values of `frames` chip frames, left and right interleaved, in time order.
  void write(const std::int16_t* dac, std::size_t frames);
  // The next `frames` host frames, left and right interleaved.
  void read(std::int16_t* out, std::size_t frames);

  bool filter() const { return filter_on_; }
  // Where the processor has them, the filter runs in vector instructions; off, the plain code gives
  // the same samples (for tests).
  void set_vector_filter(bool on) { vector_filter_ = vector_filter_ && on; }
  bool vector_filter() const { return vector_filter_; }
  // The held signal's rate: `hold()` samples a chip frame.
  int hold() const { return hold_; }
  std::int64_t held_rate_numerator() const { return ChipClock * hold_; }  // over frame_ticks()
  int frame_ticks() const { return frame_ticks_; }

 private:
  // A two-pole low-pass in fixed point, on the held signal: coefficients in 1/2^28 (b1 = 2 b0 and
  // b2 = b0 for a low-pass, so one multiply serves all three), values in 1/256 of a DAC step.
  // Within a held frame the input stands, so the two inputs before a frame are always the last
  // frame's value: `last_in` is all the input the filter keeps.
  struct Biquad {
    std::int32_t last_in = 0, y1 = 0, y2 = 0;
  };

  void hold_and_filter(const std::int16_t* dac, std::size_t frames, std::int16_t* left,
                       std::int16_t* right);
  void hold_and_filter_vector(const std::int16_t* dac, std::size_t frames, std::int16_t* left,
                              std::int16_t* right);
  void configure();
  void resample();

  std::uint32_t host_rate_;
  bool filter_on_;
  bool vector_filter_ = false;
  int frame_ticks_ = 14;
  int hold_ = 2;
  const mode13_resampler_entry_points* speex_;  // the resampler's build for this processor
  SpeexResamplerState_* resampler_ = nullptr;  // made on the first frame, for the rate of that time
  std::int64_t b0_ = 0, a1_ = 0, a2_ = 0;
  Biquad left_, right_;
  // Held (and filtered) samples the resampler has not taken yet, a channel each; the vectors only
  // grow, `held_frames_` of them are in use.
  std::vector<std::int16_t> held_[2];
  std::size_t held_frames_ = 0;
  // Host frames made, left and right interleaved, from `ready_from_` to `ready_end_` not read yet.
  std::vector<std::int16_t> ready_;
  std::size_t ready_from_ = 0, ready_end_ = 0;
  std::int16_t last_[2] = {0, 0};
};

}  // namespace mode13
