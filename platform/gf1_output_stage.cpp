#include "platform/gf1_output_stage.h"

#include <speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace mode13 {

namespace {

// speexdsp's quality 3: 48 taps (64 when it lowers 61740 Hz to 48 kHz), a stop band about 80 dB
// down, a pass band to about 90 % of the host's half rate; with the exact coefficients of every
// phase (the full table) and 16-bit samples, a pure tone at -6 dBFS leaves nothing above -98 dBFS.
constexpr int ResamplerQuality = 3;

// The host frames the resampler is kept ahead by, so that every render can hand on exactly the
// frames that are due however the chip's and the host's frames fall.
constexpr std::size_t LeadFrames = 4;

// tan(x) for 0 <= x < pi/2 by series, in plain double arithmetic: the same digits on every machine,
// where each C library's tan may differ in the last place.
double portable_tan(double x) {
  double sine = 0, cosine = 0, term_s = x, term_c = 1;
  for (int n = 1; n < 40; n += 2) {
    sine += term_s;
    cosine += term_c;
    term_s = -term_s * x * x / ((n + 1) * (n + 2));
    term_c = -term_c * x * x / (n * (n + 1));
  }
  return sine / cosine;
}

}  // namespace

Gf1OutputStage::Gf1OutputStage(std::uint32_t host_rate, bool filter)
    : host_rate_(host_rate), filter_on_(filter) {
  configure();
}

Gf1OutputStage::~Gf1OutputStage() {
  if (resampler_) speex_resampler_destroy(resampler_);
}

void Gf1OutputStage::set_frame_ticks(int ticks) {
  if (ticks == frame_ticks_) return;
  resample();  // what was held at the old rate goes through at the old rate
  frame_ticks_ = ticks;
  configure();
}

void Gf1OutputStage::configure() {
  // The hold is modelled at a whole multiple of the chip's rate, at least twice it and at least the
  // host's rate, so that the images up to the host's half rate are there to be heard (or filtered).
  const std::int64_t chip_rate_floor = ChipClock / frame_ticks_;
  hold_ = static_cast<int>(
      std::max<std::int64_t>(2, (host_rate_ + chip_rate_floor - 1) / chip_rate_floor));
  const std::int64_t in_num = ChipClock * hold_;  // held rate = in_num / frame_ticks
  const std::int64_t den =
      std::int64_t{frame_ticks_} * host_rate_;  // held rate / host rate = in_num / den
  const std::int64_t g = std::gcd(in_num, den);
  const auto ratio_num = static_cast<spx_uint32_t>(in_num / g);
  const auto ratio_den = static_cast<spx_uint32_t>(den / g);
  const auto in_rate = static_cast<spx_uint32_t>(in_num / frame_ticks_);
  if (!resampler_) {
    int error = 0;
    resampler_ = speex_resampler_init_frac(2, ratio_num, ratio_den, in_rate, host_rate_,
                                           ResamplerQuality, &error);
    // The lead: zeros before the first chip frame.
    const std::size_t lead = 2 * (LeadFrames * ratio_num / ratio_den + 2);
    held_.assign(lead, 0);
  } else {
    speex_resampler_set_rate_frac(resampler_, ratio_num, ratio_den, in_rate, host_rate_);
  }

  // The bilinear transform of the analogue two-pole Butterworth, its cutoff kept where it belongs.
  const double held_rate = static_cast<double>(in_num) / frame_ticks_;
  const double k = portable_tan(3.14159265358979323846 * FilterCutoff / held_rate);
  const double q_inverse = 1.4142135623730951;
  const double norm = 1 / (1 + k * q_inverse + k * k);
  const double scale = double(std::int64_t{1} << 28);
  b0_ = std::llround(k * k * norm * scale);
  a1_ = std::llround(2 * (k * k - 1) * norm * scale);
  a2_ = std::llround((1 - k * q_inverse + k * k) * norm * scale);
}

void Gf1OutputStage::write(const std::int16_t* dac, std::size_t frames) {
  const std::size_t at = held_.size();
  held_.resize(at + frames * 2 * static_cast<std::size_t>(hold_));
  std::int16_t* out = held_.data() + at;
  if (filter_on_) {
    // On copies, which the compiler keeps in registers.
    Biquad l = left_, r = right_;
    const std::int64_t b0 = b0_, a1 = a1_, a2 = a2_;
    for (std::size_t i = 0; i < frames; ++i) {
      for (int k = 0; k < hold_; ++k) {
        *out++ = l.step(dac[2 * i], b0, a1, a2);
        *out++ = r.step(dac[2 * i + 1], b0, a1, a2);
      }
    }
    left_ = l;
    right_ = r;
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      for (int k = 0; k < hold_; ++k) {
        *out++ = dac[2 * i];
        *out++ = dac[2 * i + 1];
      }
    }
  }
  resample();
}

void Gf1OutputStage::resample() {
  if (held_.empty()) return;
  if (ready_from_ > 0 && ready_from_ * 2 >= ready_.size()) {
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(ready_from_));
    ready_from_ = 0;
  }
  std::size_t taken = 0;
  const std::size_t held_frames = held_.size() / 2;
  while (taken < held_frames) {
    auto in_len = static_cast<spx_uint32_t>(held_frames - taken);
    const std::size_t room =
        static_cast<std::size_t>(in_len) + 16;  // the held rate is never below the host's
    const std::size_t at = ready_.size();
    ready_.resize(at + 2 * room);
    auto out_len = static_cast<spx_uint32_t>(room);
    speex_resampler_process_interleaved_int(resampler_, held_.data() + 2 * taken, &in_len,
                                            ready_.data() + at, &out_len);
    ready_.resize(at + 2 * static_cast<std::size_t>(out_len));
    taken += in_len;
    if (in_len == 0 && out_len == 0) break;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(2 * taken));
}

void Gf1OutputStage::read(std::int16_t* out, std::size_t frames) {
  const std::size_t have = (ready_.size() - ready_from_) / 2;
  const std::size_t n = std::min(have, frames);
  std::copy_n(ready_.data() + ready_from_, 2 * n, out);
  ready_from_ += 2 * n;
  if (n > 0) {
    last_[0] = out[2 * n - 2];
    last_[1] = out[2 * n - 1];
  }
  // Only a change of the chip's rate can leave the resampler a frame behind: the last frame stands
  // in.
  for (std::size_t i = n; i < frames; ++i) {
    out[2 * i] = last_[0];
    out[2 * i + 1] = last_[1];
  }
}

}  // namespace mode13
