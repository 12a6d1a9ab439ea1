#include "platform/gus_output_stage.h"

#include <entry_points.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define MODE13_VECTOR_FILTER 1
#endif

namespace mode13 {

namespace {

// speexdsp's quality 3: 48 taps (64 when it lowers 62054.4 Hz to 48 kHz), a stop band about 80 dB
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

// One step of the output stage's filter: `b0x` is b0 times the sum of the three inputs, with the
// rounding; the output in DAC steps, at the DAC's width.
inline std::int16_t filter_step(std::int64_t b0x, std::int64_t a1, std::int64_t a2,
                                std::int32_t& y1, std::int32_t& y2) {
  const auto y = static_cast<std::int32_t>((b0x - a1 * y1 - a2 * y2) >> 28);
  y2 = y1;
  y1 = y;
  return static_cast<std::int16_t>(std::clamp((y + 128) >> 8, -32768, 32767));
}

#ifdef MODE13_VECTOR_FILTER
// The same filter on both channels at once, a channel in each 64-bit half, by SSE4.1's signed
// 32 x 32 -> 64 bit multiply: each value lives in the low 32 bits of its half (where the multiply
// reads it), and a shift of the 64-bit sum leaves the same low 32 bits whether it is logical or
// arithmetic, since the filter's output fits them. The packing to 16 bits saturates, as the clamp.
struct VectorFilter {
  __m128i b0, a1, a2, half, round;
  __m128i last_in, y1, y2;

  __attribute__((target("sse4.1"))) __m128i step(__m128i x) {
    // The term of the output before last first, so that the last output's waits on one multiply.
    const __m128i sum = _mm_sub_epi64(
        _mm_sub_epi64(_mm_add_epi64(_mm_mul_epi32(b0, x), half), _mm_mul_epi32(a2, y2)),
        _mm_mul_epi32(a1, y1));
    y2 = y1;
    y1 = _mm_srli_epi64(sum, 28);
    return _mm_srai_epi32(_mm_add_epi32(y1, round), 8);  // in the low 32 bits of each half
  }
};

// Left and right of the low 32 bits of each half of `a` and of `b` as [a left, b left, a right,
// b right] at 16 bits.
__attribute__((target("sse4.1"))) std::uint64_t pack_pair(__m128i a, __m128i b) {
  const __m128i lr = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packs_epi32(lr, lr)));
}
#endif

}  // namespace

GusOutputStage::GusOutputStage(std::uint32_t host_rate, bool filter)
    : host_rate_(host_rate), filter_on_(filter), speex_(mode13_resampler()) {
#ifdef MODE13_VECTOR_FILTER
  vector_filter_ = __builtin_cpu_supports("sse4.1");
#endif
  configure();
}

GusOutputStage::~GusOutputStage() {
  if (resampler_) speex_->destroy(resampler_);
}

void GusOutputStage::set_frame_ticks(int ticks) {
  if (ticks == frame_ticks_) return;
  resample();  // what was held at the old rate goes through at the old rate
  frame_ticks_ = ticks;
  configure();
}

void GusOutputStage::configure() {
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
    resampler_ =
        speex_->init_frac(2, ratio_num, ratio_den, in_rate, host_rate_, ResamplerQuality, &error);
    // Each channel is read from its own buffer and written interleaved.
    speex_->set_output_stride(resampler_, 2);
    // The lead: zeros before the first chip frame.
    held_frames_ = LeadFrames * ratio_num / ratio_den + 2;
    for (auto& channel : held_) channel.assign(held_frames_, 0);
  } else {
    speex_->set_rate_frac(resampler_, ratio_num, ratio_den, in_rate, host_rate_);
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

void GusOutputStage::write(const std::int16_t* dac, std::size_t frames) {
  const std::size_t at = held_frames_;
  held_frames_ += frames * static_cast<std::size_t>(hold_);
  for (auto& channel : held_) {
    if (channel.size() < held_frames_) channel.resize(held_frames_);
  }
  // Silence into a filter at rest comes out as silence: nothing to work out.
  std::int16_t any = 0;
  for (std::size_t i = 0; i < 2 * frames; ++i) any |= dac[i];
  const bool at_rest = !filter_on_ || (left_.last_in == 0 && left_.y1 == 0 && left_.y2 == 0 &&
                                       right_.last_in == 0 && right_.y1 == 0 && right_.y2 == 0);
  if (any == 0 && at_rest) {
    for (auto& channel : held_) std::fill(channel.begin() + at, channel.begin() + held_frames_, 0);
  } else {
    hold_and_filter(dac, frames, held_[0].data() + at, held_[1].data() + at);
  }
  resample();
}

void GusOutputStage::hold_and_filter(const std::int16_t* dac, std::size_t frames,
                                     std::int16_t* left, std::int16_t* right) {
  const int hold = hold_;
  if (!filter_on_) {
    for (std::size_t i = 0; i < frames; ++i) {
      for (int k = 0; k < hold; ++k) {
        *left++ = dac[2 * i];
        *right++ = dac[2 * i + 1];
      }
    }
    return;
  }
#ifdef MODE13_VECTOR_FILTER
  if (vector_filter_) {
    hold_and_filter_vector(dac, frames, left, right);
    return;
  }
#endif
  // On copies, which the compiler keeps in registers.
  Biquad l = left_, r = right_;
  const std::int64_t b0 = b0_, a1 = a1_, a2 = a2_;
  constexpr std::int64_t Half = std::int64_t{1} << 27;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::int32_t xl = dac[2 * i] * 256, xr = dac[2 * i + 1] * 256;
    // The filter's three inputs of each held sample: the frame before twice and this one, then
    // the frame before once, then this frame's alone.
    *left++ = filter_step(b0 * (xl + 3 * l.last_in) + Half, a1, a2, l.y1, l.y2);
    *right++ = filter_step(b0 * (xr + 3 * r.last_in) + Half, a1, a2, r.y1, r.y2);
    *left++ = filter_step(b0 * (3 * xl + l.last_in) + Half, a1, a2, l.y1, l.y2);
    *right++ = filter_step(b0 * (3 * xr + r.last_in) + Half, a1, a2, r.y1, r.y2);
    for (int k = 2; k < hold; ++k) {
      *left++ = filter_step(b0 * (4 * xl) + Half, a1, a2, l.y1, l.y2);
      *right++ = filter_step(b0 * (4 * xr) + Half, a1, a2, r.y1, r.y2);
    }
    l.last_in = xl;
    r.last_in = xr;
  }
  left_ = l;
  right_ = r;
}

#ifdef MODE13_VECTOR_FILTER
__attribute__((target("sse4.1"))) void GusOutputStage::hold_and_filter_vector(
    const std::int16_t* dac, std::size_t frames, std::int16_t* left, std::int16_t* right) {
  const auto halves = [](std::int64_t l, std::int64_t r) { return _mm_set_epi64x(r, l); };
  VectorFilter f{_mm_set1_epi64x(b0_),        _mm_set1_epi64x(a1_),
                 _mm_set1_epi64x(a2_),        _mm_set1_epi64x(std::int64_t{1} << 27),
                 _mm_set1_epi32(128),         halves(left_.last_in, right_.last_in),
                 halves(left_.y1, right_.y1), halves(left_.y2, right_.y2)};
  const int hold = hold_;
  for (std::size_t i = 0; i < frames; ++i) {
    std::int32_t pair;
    std::memcpy(&pair, dac + 2 * i, sizeof pair);
    const __m128i x = _mm_slli_epi32(_mm_cvtepi16_epi64(_mm_cvtsi32_si128(pair)), 8);
    // The inputs as in hold_and_filter.
    const __m128i first = f.step(_mm_add_epi32(x, _mm_mullo_epi32(f.last_in, _mm_set1_epi32(3))));
    const __m128i second = f.step(_mm_add_epi32(_mm_mullo_epi32(x, _mm_set1_epi32(3)), f.last_in));
    const std::uint64_t out = pack_pair(first, second);
    const auto l = static_cast<std::uint32_t>(out), r = static_cast<std::uint32_t>(out >> 32);
    std::memcpy(left, &l, sizeof l);
    std::memcpy(right, &r, sizeof r);
    left += 2;
    right += 2;
    for (int k = 2; k < hold; ++k) {
      const std::uint64_t one = pack_pair(f.step(_mm_slli_epi32(x, 2)), _mm_setzero_si128());
      *left++ = static_cast<std::int16_t>(one);
      *right++ = static_cast<std::int16_t>(one >> 32);
    }
    f.last_in = x;
  }
  // The low 32 bits of each half.
  const auto low = [](__m128i v) { return _mm_cvtsi128_si32(v); };
  const auto high = [](__m128i v) { return _mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)); };
  left_ = {low(f.last_in), low(f.y1), low(f.y2)};
  right_ = {high(f.last_in), high(f.y1), high(f.y2)};
}
#endif

void GusOutputStage::resample() {
  if (held_frames_ == 0) return;
  if (ready_from_ > 0 && ready_from_ * 2 >= ready_end_) {
    std::copy(ready_.begin() + static_cast<std::ptrdiff_t>(ready_from_),
              ready_.begin() + static_cast<std::ptrdiff_t>(ready_end_), ready_.begin());
    ready_end_ -= ready_from_;
    ready_from_ = 0;
  }
  std::size_t taken = 0;
  while (taken < held_frames_) {
    const auto in_len = static_cast<spx_uint32_t>(held_frames_ - taken);
    const std::size_t room =
        static_cast<std::size_t>(in_len) + 16;  // the held rate is never below the host's
    if (ready_.size() < ready_end_ + 2 * room) ready_.resize(ready_end_ + 2 * room);
    // Both channels' resamplers stand at the same point, so they take and give alike.
    spx_uint32_t in_taken = 0, out_made = 0;
    for (spx_uint32_t channel = 0; channel < 2; ++channel) {
      in_taken = in_len;
      out_made = static_cast<spx_uint32_t>(room);
      speex_->process_int(resampler_, channel, held_[channel].data() + taken, &in_taken,
                          ready_.data() + ready_end_ + channel, &out_made);
    }
    ready_end_ += 2 * static_cast<std::size_t>(out_made);
    taken += in_taken;
    if (in_taken == 0 && out_made == 0) break;
  }
  for (auto& channel : held_) {
    std::copy(channel.begin() + static_cast<std::ptrdiff_t>(taken),
              channel.begin() + static_cast<std::ptrdiff_t>(held_frames_), channel.begin());
  }
  held_frames_ -= taken;
}

void GusOutputStage::read(std::int16_t* out, std::size_t frames) {
  const std::size_t have = (ready_end_ - ready_from_) / 2;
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
