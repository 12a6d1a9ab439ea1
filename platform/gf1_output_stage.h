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

namespace mode13 {

class Gf1OutputStage {
 public:
  // The clock the chip serves its voices by: one voice every tick, a frame every `voices` ticks.
  static constexpr std::int64_t ChipClock = 617'400;
  // The analogue output stage: a two-pole low-pass (Butterworth), -3 dB here.
  static constexpr double FilterCutoff = 16'000;

  Gf1OutputStage(std::uint32_t host_rate, bool filter);
  ~Gf1OutputStage();
  Gf1OutputStage(const Gf1OutputStage&) = delete;
  Gf1OutputStage& operator=(const Gf1OutputStage&) = delete;

  // From the next frame on the chip makes a frame every `ticks` ticks of its clock.
  void set_frame_ticks(int ticks);
  // The DAC's values of `frames` chip frames, left and right interleaved, in time order.
  void write(const std::int16_t* dac, std::size_t frames);
  // The next `frames` host frames, left and right interleaved.
  void read(std::int16_t* out, std::size_t frames);

  bool filter() const { return filter_on_; }
  // The held signal's rate: `hold()` samples a chip frame.
  int hold() const { return hold_; }
  std::int64_t held_rate_numerator() const { return ChipClock * hold_; }  // over frame_ticks()
  int frame_ticks() const { return frame_ticks_; }

 private:
  // A two-pole low-pass in fixed point: coefficients in 1/2^28 (b1 = 2 b0 and b2 = b0 for a
  // low-pass, so one multiply serves all three), values in 1/256.
  struct Biquad {
    std::int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::int16_t step(std::int16_t in, std::int64_t b0, std::int64_t a1, std::int64_t a2) {
      const std::int64_t x = std::int64_t{in} * 256;
      const std::int64_t y =
          (b0 * (x + 2 * x1 + x2) - a1 * y1 - a2 * y2 + (std::int64_t{1} << 27)) >> 28;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      const std::int64_t out = (y + 128) >> 8;
      return static_cast<std::int16_t>(out < -32768 ? -32768 : (out > 32767 ? 32767 : out));
    }
  };

  void configure();
  void resample();

  std::uint32_t host_rate_;
  bool filter_on_;
  int frame_ticks_ = 14;
  int hold_ = 2;
  SpeexResamplerState_* resampler_ = nullptr;  // made on the first frame, for the rate of that time
  std::int64_t b0_ = 0, a1_ = 0, a2_ = 0;
  Biquad left_, right_;
  std::vector<std::int16_t> held_;   // held (and filtered) samples the resampler has not taken yet
  std::vector<std::int16_t> ready_;  // host frames made and not read yet
  std::size_t ready_from_ = 0;
  std::int16_t last_[2] = {0, 0};
};

}  // namespace mode13
