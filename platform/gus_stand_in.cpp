#include "platform/gus_stand_in.h"

#include <algorithm>

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define MODE13_VECTOR_MIX 1
#endif

namespace mode13 {

namespace {

using namespace gf1;

// The chip serves its active voices one after another, one a tick of its clock, and never runs
// faster than it does with 14 voices.
constexpr int FewestFrameTicks = 14;
// The ticks a frame takes with ActiveVoices at `value`.
constexpr int frame_ticks_of(std::uint8_t value) {
  return std::max(active_voices_of(value), FewestFrameTicks);
}

// Gain of a 12-bit logarithmic level: a 4-bit exponent and an 8-bit mantissa, (256 + m) x 2^e,
// full scale 2^24. The lowest exponent fades linearly to nothing, so level 0 is true silence.
constexpr std::array<std::uint32_t, 4096> make_gain_table() {
  std::array<std::uint32_t, 4096> t{};
  for (std::uint32_t level = 0; level < 4096; ++level) {
    t[level] = level < 256 ? level : (256 + (level & 0xFF)) << (level >> 8);
  }
  return t;
}
constexpr auto GainTable = make_gain_table();

// Constant-power pan, left gain of positions 0..15 in 1/32768 (cos of 0..90 degrees); the right
// gain is the mirror image.
constexpr std::array<std::int32_t, 16> PanLeft = {32767, 32587, 32051, 31163, 29934, 28377,
                                                  26509, 24351, 21925, 19260, 16384, 13328,
                                                  10126, 6813,  3425,  0};

// A voice's position keeps one fraction bit more than its registers show: FrequencyControl moves it
// by exactly that many 1/1024 bytes a frame, the lowest bit too.
constexpr int FractionBits = 10;
constexpr std::int64_t FractionMask = (std::int64_t{1} << FractionBits) - 1;

// A voice's output: its interpolated sample (a byte in 1/1024) times its gain, at 16 bits, so that
// a voice at the chip's top level reaches full scale. The sum of the voices is clamped to the DAC's
// 16 bits, never wrapped: the loudest volume the player gives (about -12 dB) leaves four voices
// room.
constexpr int VoiceShift = FractionBits + 24 - 8;  // fraction, gain, byte to 16 bits
constexpr int PanShift = 15;

bool is_word_register(std::uint8_t r) {
  return (r >= reg::FrequencyControl && r <= reg::LoopEndLow) ||
         (r >= reg::CurrentVolume && r <= reg::PositionLow) || r == reg::DramAddressLow;
}

// Whether a read of register `r` gives a 16-bit value (a 16-bit register read back) or a byte.
bool reads_as_word(std::uint8_t r) { return r >= reg::ReadBack && is_word_register(r & 0x7F); }

// The chip frames between two updates of a ramp: RampRate's bits 7..6 choose 1, 8, 64 or 512.
std::uint32_t ramp_update_interval(std::uint8_t ramp_rate) { return 1u << (3 * (ramp_rate >> 6)); }

bool running(std::uint8_t control) { return (control & (control::Stopped | control::Stop)) == 0; }

// A 20-bit address and its 10-bit fraction.
constexpr std::int64_t PositionMask = (std::int64_t{1} << (20 + FractionBits)) - 1;

// The registers' view of a position: the address and the upper 9 bits of its fraction.
constexpr std::uint32_t RegisterMask = (1u << 29) - 1;
std::int64_t to_position(std::uint32_t address_and_fraction) {
  return static_cast<std::int64_t>(address_and_fraction & RegisterMask) << 1;
}
std::uint32_t from_position(std::int64_t position) {
  return static_cast<std::uint32_t>((position & PositionMask) >> 1);
}

// A position register's high half holds address bits 19..7, its low half bits 6..0 and the
// fraction's upper 9 bits; a write to the low half clears the bit below them, one to the high half
// keeps it.
std::uint16_t high_half(std::int64_t position) {
  return static_cast<std::uint16_t>(from_position(position) >> 16);
}
std::uint16_t low_half(std::int64_t position) {
  return static_cast<std::uint16_t>(from_position(position));
}
std::int64_t with_high_half(std::int64_t position, std::uint16_t high) {
  return to_position(static_cast<std::uint32_t>(high & 0x1FFF) << 16 | low_half(position)) |
         (position & 1);
}
std::int64_t with_low_half(std::int64_t position, std::uint16_t low) {
  return to_position(static_cast<std::uint32_t>(high_half(position)) << 16 | low);
}

// A stop request stops the voice or the ramp where it is.
std::uint8_t requested_control(std::uint8_t byte) {
  return (byte & control::Stop) ? static_cast<std::uint8_t>(byte | control::Stopped) : byte;
}

// Moves a wave position or a volume level one step in its direction. At the bound it is heading for
// it stops there, or turns round, or starts again from the other bound, as its control bits say. A
// wave position keeps the part of its step that went past the bound; a level lands on the bound.
void at_bound(GusStandIn::Motion& m, bool backwards, bool keeps_overshoot) {
  const std::int64_t bound = backwards ? m.low : m.high;
  const std::int64_t past = keeps_overshoot ? (backwards ? m.low - m.value : m.value - m.high) : 0;
  if (!(m.control & control::Loop)) {
    m.value = bound;
    m.control |= control::Stopped;
  } else if (m.control & control::Bidirectional) {
    m.value = backwards ? bound + past : bound - past;
    m.control ^= control::Backwards;
  } else {
    // Again from the other bound; a step longer than the loop wraps within it.
    const std::int64_t length = m.high - m.low;
    if (length <= 0) m.value = m.low;
    else m.value = backwards ? m.high - past % length : m.low + past % length;
  }
}

inline void advance(GusStandIn::Motion& m, bool keeps_overshoot) {
  const bool backwards = m.control & control::Backwards;
  m.value += backwards ? -m.step : m.step;
  if (backwards ? m.value <= m.low : m.value >= m.high) at_bound(m, backwards, keeps_overshoot);
}

#ifdef MODE13_VECTOR_MIX
// (sample x gain) >> (VoiceShift + PanShift) of the samples in the even 32-bit lanes of `s`, in the
// 64-bit lanes, exactly as the plain code's 64-bit product. The gain (at most 2^39) is taken in
// parts of 19 and 20 bits, `gain_high` and `gain_low`, so that each product is one of AVX2's
// 32 x 32 -> 64 bit multiplies, and the sum is shifted with `bias` (2^62) added, which makes it
// positive, AVX2 having no arithmetic 64-bit shift: the result is too large by the bias shifted.
__attribute__((target("avx2"))) inline __m256i biased_voice_part(__m256i s, __m256i gain_high,
                                                                 __m256i gain_low, __m256i bias) {
  const __m256i high = _mm256_slli_epi64(_mm256_mul_epi32(s, gain_high), 20);
  const __m256i product = _mm256_add_epi64(high, _mm256_mul_epi32(s, gain_low));
  return _mm256_srli_epi64(_mm256_add_epi64(product, bias), VoiceShift + PanShift);
}

// One channel's part of eight frames, `samples` in 32-bit lanes: the even lanes' products as they
// are, the odd lanes' moved down for theirs and back up, and `unbias` (the bias shifted) taken off.
__attribute__((target("avx2"))) inline __m256i voice_part(__m256i samples, __m256i gain_high,
                                                          __m256i gain_low, __m256i bias,
                                                          __m256i unbias) {
  const __m256i even = biased_voice_part(samples, gain_high, gain_low, bias);
  const __m256i odd = biased_voice_part(_mm256_srli_epi64(samples, 32), gain_high, gain_low, bias);
  return _mm256_sub_epi32(_mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA), unbias);
}

// The frames of a stretch eight at a time, as the plain loop does them one at a time; returns how
// many it did (a multiple of eight). Positions fit 32 bits: within a stretch they stay between the
// loop's bounds.
__attribute__((target("avx2"))) std::size_t mix_run_vector(
    const std::uint8_t* dram, std::int64_t position, std::int64_t step, std::size_t frames,
    std::int64_t gain_left, std::int64_t gain_right, std::int32_t* left, std::int32_t* right) {
  const std::size_t runs = frames / 8;
  if (runs == 0) return 0;
  const auto pos32 = static_cast<std::int32_t>(position), step32 = static_cast<std::int32_t>(step);
  __m256i pos = _mm256_add_epi32(
      _mm256_set1_epi32(pos32),
      _mm256_mullo_epi32(_mm256_set1_epi32(step32), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m256i advance = _mm256_set1_epi32(8 * step32);
  const __m256i mask = _mm256_set1_epi32(static_cast<std::int32_t>(DramMask));
  const __m256i fraction = _mm256_set1_epi32(static_cast<std::int32_t>(FractionMask));
  const __m256i bias = _mm256_set1_epi64x(std::int64_t{1} << 62);
  const __m256i unbias = _mm256_set1_epi32(1 << (62 - VoiceShift - PanShift));
  const __m256i left_high = _mm256_set1_epi64x(gain_left >> 20);
  const __m256i left_low = _mm256_set1_epi64x(gain_left & 0xFFFFF);
  const __m256i right_high = _mm256_set1_epi64x(gain_right >> 20);
  const __m256i right_low = _mm256_set1_epi64x(gain_right & 0xFFFFF);
  for (std::size_t r = 0; r < runs; ++r, left += 8, right += 8) {
    // The byte at each position and the next, in one 32-bit read each.
    const __m256i address = _mm256_and_si256(_mm256_srli_epi32(pos, FractionBits), mask);
    const __m256i bytes = _mm256_i32gather_epi32(reinterpret_cast<const int*>(dram), address, 1);
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 24), 24);
    const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 16), 24);
    const __m256i samples = _mm256_add_epi32(
        _mm256_slli_epi32(s0, FractionBits),
        _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), _mm256_and_si256(pos, fraction)));
    auto* l = reinterpret_cast<__m256i*>(left);
    auto* rr = reinterpret_cast<__m256i*>(right);
    _mm256_storeu_si256(l,
                        _mm256_add_epi32(_mm256_loadu_si256(l),
                                         voice_part(samples, left_high, left_low, bias, unbias)));
    _mm256_storeu_si256(rr,
                        _mm256_add_epi32(_mm256_loadu_si256(rr),
                                         voice_part(samples, right_high, right_low, bias, unbias)));
    pos = _mm256_add_epi32(pos, advance);
  }
  return runs * 8;
}
#endif

}  // namespace

GusStandIn::GusStandIn(MachineClock& clock, std::uint16_t base_port, std::uint32_t sample_rate,
                       bool filter, bool host_sound)
    : clock_(clock),
      base_(base_port),
      rate_(sample_rate ? sample_rate : 48000),
      dram_(DramBytes + 4, 0),
      stage_(host_sound ? std::make_unique<GusOutputStage>(rate_, filter) : nullptr) {
#ifdef MODE13_VECTOR_MIX
  vector_mix_ = __builtin_cpu_supports("avx2");
#endif
  set_active_voices(active_voices_register_);
}

bool GusStandIn::output_audible() const {
  return (reset_ & reset::Run) && (reset_ & reset::DacEnable) && !(mix_control_ & mix::LineOutOff);
}

double GusStandIn::chip_frame_rate() const {
  return static_cast<double>(GusOutputStage::ChipClock) / frame_ticks_;
}

double GusStandIn::chip_frame_rate_with(int active_voices) {
  return static_cast<double>(GusOutputStage::ChipClock) /
         frame_ticks_of(active_voices_value(active_voices));
}

void GusStandIn::set_active_voices(std::uint8_t value) {
  active_voices_register_ = value;
  active_voices_ = active_voices_of(value);
  // The frame in making keeps its time; the ones after it come at the new rate.
  frame_ticks_ = frame_ticks_of(value);
  if (stage_) stage_->set_frame_ticks(frame_ticks_);
}

void GusStandIn::sync() { render_until(clock_.now()); }

void GusStandIn::render_until(Instant until) {
  // Every port access brings the sound up to now; most find it there already.
  if (until.count == synced_.count && until.rate == synced_.rate) return;
  synced_ = until;
  // The chip's frames that fall before `until`, then the host's.
  const std::int64_t ticks = units_before(until, GusOutputStage::ChipClock);
  if (ticks > next_frame_tick_)
    run_chip((ticks - next_frame_tick_ + frame_ticks_ - 1) / frame_ticks_);
  if (!stage_) return;
  const std::int64_t target = units_before(until, rate_);
  std::array<std::int16_t, ChunkFrames * 2>
      out;  // every chunk is read in full before it is passed on
  while (rendered_ < target) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(target - rendered_, ChunkFrames));
    stage_->read(out.data(), n);
    if (output_) output_->write_frames(out.data(), n);
    rendered_ += static_cast<std::int64_t>(n);
  }
}

void GusStandIn::write_port8(std::uint16_t port, std::uint8_t value) {
  const std::uint16_t offset = offset_of(port);
  switch (offset) {
    case port::MixControl:
      sync();
      mix_control_ = value;
      break;
    case port::VoiceSelect:
      voice_select_ = value & 0x1F;
      break;
    case port::RegisterSelect:
      register_select_ = value;
      break;
    case port::DataLow:
      data_low_ = value;  // a 16-bit register takes it with the high byte
      break;
    case port::DataHigh:
      if (is_word_register(register_select_)) {
        commit(register_select_, static_cast<std::uint16_t>(value << 8 | data_low_));
      } else {
        commit(register_select_, value);
      }
      break;
    case port::DramData:
      sync();
      dram_[dram_address_ & DramMask] = value;
      if ((dram_address_ & DramMask) == 0) dram_[DramBytes] = value;
      break;
    default:
      break;
  }
}

void GusStandIn::out8(std::uint16_t port, std::uint8_t value) {
  write_port8(port, value);
  watch(port, value, true, false);
}

void GusStandIn::out16(std::uint16_t port, std::uint16_t value) {
  const std::uint16_t offset = offset_of(port);
  if (offset == port::DataLow) {
    // A word at the data port fills data low and data high in one access.
    data_low_ = static_cast<std::uint8_t>(value);
    write_port8(static_cast<std::uint16_t>(base_ + port::DataHigh),
                static_cast<std::uint8_t>(value >> 8));
  } else {
    write_port8(port, static_cast<std::uint8_t>(value));
  }
  watch(port, value, true, true);
}

std::uint8_t GusStandIn::in8(std::uint16_t port) {
  const std::uint8_t value = read_port8(port);
  watch(port, value, false, false);
  return value;
}

std::uint16_t GusStandIn::in16(std::uint16_t port) {
  const std::uint16_t offset = offset_of(port);
  std::uint16_t value = 0;
  if (offset == port::DataLow) {
    const std::uint16_t v = read_register(register_select_);
    value = reads_as_word(register_select_) ? v : static_cast<std::uint16_t>(v << 8);
  } else {
    value = read_port8(port);
  }
  watch(port, value, false, true);
  return value;
}

void GusStandIn::watch(std::uint16_t port, std::uint16_t value, bool write, bool word) {
  const std::uint16_t offset = offset_of(port);
  if (!watcher_ || !port_name(offset)) return;
  watcher_->port_access({chip_frame_now(), offset, register_select_, value, write, word});
}

std::int64_t GusStandIn::chip_frame_now() const {
  const std::int64_t ticks = units_before(clock_.now(), GusOutputStage::ChipClock);
  return chip_frames_ + (ticks > next_frame_tick_
                             ? (ticks - next_frame_tick_ + frame_ticks_ - 1) / frame_ticks_
                             : 0);
}

std::uint8_t GusStandIn::read_port8(std::uint16_t port) {
  const std::uint16_t offset = offset_of(port);
  switch (offset) {
    case port::MixControl:
      return 0xFF;  // write-only; the bus floats
    case port::IrqStatus:
      return 0;
    case port::VoiceSelect:
      return voice_select_;
    case port::RegisterSelect:
      return register_select_;
    case port::DataLow:
      return static_cast<std::uint8_t>(read_register(register_select_));
    case port::DataHigh: {
      const std::uint16_t v = read_register(register_select_);
      return static_cast<std::uint8_t>(reads_as_word(register_select_) ? v >> 8 : v);
    }
    case port::DramData:
      sync();
      return dram_[dram_address_ & DramMask];
    default:
      return 0xFF;
  }
}

std::uint16_t GusStandIn::read_register(std::uint8_t r) {
  sync();
  const Voice& v = voices_[voice_select_];
  switch (r) {
    case reg::ReadBack | reg::VoiceControl:
      return v.wave.control;
    case reg::ReadBack | reg::FrequencyControl:
      return v.frequency;
    case reg::ReadBack | reg::LoopStartHigh:
      return high_half(v.wave.low);
    case reg::ReadBack | reg::LoopStartLow:
      return low_half(v.wave.low);
    case reg::ReadBack | reg::LoopEndHigh:
      return high_half(v.wave.high);
    case reg::ReadBack | reg::LoopEndLow:
      return low_half(v.wave.high);
    case reg::ReadBack | reg::RampRate:
      return v.ramp_rate;
    case reg::ReadBack | reg::RampStart:
      return static_cast<std::uint16_t>(v.ramp.low >> 4);
    case reg::ReadBack | reg::RampEnd:
      return static_cast<std::uint16_t>(v.ramp.high >> 4);
    case reg::ReadBack | reg::CurrentVolume:
      return static_cast<std::uint16_t>(v.ramp.value << 4);
    case reg::ReadBack | reg::PositionHigh:
      return high_half(v.wave.value);
    case reg::ReadBack | reg::PositionLow:
      return low_half(v.wave.value);
    case reg::ReadBack | reg::PanPosition:
      return v.pan;
    case reg::ReadBack | reg::RampControl:
      return v.ramp.control;
    case reg::ReadBack | reg::ActiveVoices:
      return active_voices_register_;
    case reg::Reset:
      return reset_;
    default:
      return 0;  // DmaControl, SamplingControl and IrqSource only acknowledge
  }
}

void GusStandIn::commit(std::uint8_t r, std::uint16_t value) {
  sync();
  Voice& v = voices_[voice_select_];
  const auto byte = static_cast<std::uint8_t>(value);
  switch (r) {
    case reg::VoiceControl:
      v.wave.control = requested_control(byte);
      break;
    case reg::FrequencyControl:
      v.frequency = value;
      v.wave.step = value;  // in 1/1024 byte a frame
      break;
    case reg::LoopStartHigh:
      v.wave.low = with_high_half(v.wave.low, value);
      break;
    case reg::LoopStartLow:
      v.wave.low = with_low_half(v.wave.low, value);
      break;
    case reg::LoopEndHigh:
      v.wave.high = with_high_half(v.wave.high, value);
      break;
    case reg::LoopEndLow:
      v.wave.high = with_low_half(v.wave.high, value);
      break;
    case reg::RampRate:
      v.ramp_rate = byte;
      v.ramp.step = byte & 0x3F;
      break;
    case reg::RampStart:
      v.ramp.low = byte << 4;
      break;
    case reg::RampEnd:
      v.ramp.high = byte << 4;
      break;
    case reg::CurrentVolume:
      v.ramp.value = value >> 4;
      break;
    case reg::PositionHigh:
      // The new address bits 19..7; the rest of the running position stays.
      v.wave.value = with_high_half(v.wave.value, value);
      break;
    case reg::PositionLow:
      v.wave.value = with_low_half(v.wave.value, value);
      break;
    case reg::PanPosition:
      v.pan = byte & 0x0F;
      break;
    case reg::RampControl:
      v.ramp.control = requested_control(byte);
      v.ramp_frames = 0;
      break;
    case reg::ActiveVoices:
      set_active_voices(byte);
      break;
    case reg::DmaControl:
      dma_control_ = byte;
      break;
    case reg::DramAddressLow:
      dram_address_ = (dram_address_ & 0xF0000) | value;
      break;
    case reg::DramAddressHigh:
      dram_address_ = (static_cast<std::uint32_t>(byte & 0x0F) << 16) | (dram_address_ & 0xFFFF);
      break;
    case reg::TimerControl:
      timer_control_ = byte;
      break;
    case reg::SamplingControl:
      sampling_control_ = byte;
      break;
    case reg::Reset:
      reset_ = byte;
      if (!(byte & reset::Run)) {
        // Held in reset, the chip stops every voice and ramp.
        for (Voice& each : voices_) {
          each.wave.control = control::StopNow;
          each.ramp.control = control::StopNow;
        }
      }
      break;
    default:
      break;
  }
}

void GusStandIn::run_ramp(Voice& v, std::size_t frames) {
  const std::uint32_t every = ramp_update_interval(v.ramp_rate);
  for (std::size_t i = 0; i < frames && running(v.ramp.control); ++i) {
    if (++v.ramp_frames < every) continue;
    v.ramp_frames = 0;
    advance(v.ramp, false);
    v.ramp.value = std::clamp<std::int64_t>(v.ramp.value, 0, 4095);
  }
}

void GusStandIn::mix_voice(Voice& v, bool muted, std::size_t frames, std::int32_t* left,
                           std::int32_t* right) const {
  const std::uint8_t* dram = dram_.data();
  Motion& wave = v.wave;
  std::size_t i = 0;
  while (i < frames && running(wave.control)) {
    // A stretch of frames at one level: all that are left while the ramp stands, else those up to
    // and with the frame after which the ramp next moves.
    const bool ramps = running(v.ramp.control);
    const std::uint32_t every = ramp_update_interval(v.ramp_rate);
    const std::size_t level_frames =
        !ramps ? frames - i
               : std::min<std::size_t>(frames - i,
                                       v.ramp_frames + 1 >= every ? 1 : every - v.ramp_frames);
    const std::int64_t gain = muted ? 0 : GainTable[v.ramp.value & 0xFFF];
    const std::int64_t gain_left = gain * PanLeft[v.pan & 15],
                       gain_right = gain * PanLeft[15 - (v.pan & 15)];
    // Of those, the frames before the position reaches the bound it is heading for, if it does:
    // it does on the frame whose step takes it there.
    const bool backwards = wave.control & control::Backwards;
    const std::int64_t room = backwards ? wave.value - wave.low : wave.high - wave.value;
    std::size_t n = level_frames;
    bool reaches = false;
    if (room <= 0) {
      n = 1;
      reaches = true;
    } else if (room <= wave.step * static_cast<std::int64_t>(level_frames)) {
      n = static_cast<std::size_t>((room + wave.step - 1) / wave.step);
      reaches = true;
    }
    const std::int64_t step = backwards ? -wave.step : wave.step;
    std::int64_t position = wave.value;
    const std::size_t end = i + n;
    if (muted) {
      // The position moves as ever; the sum would only get zeros.
      position += step * static_cast<std::int64_t>(n);
      i = end;
    }
#ifdef MODE13_VECTOR_MIX
    if (vector_mix_ && !muted) {
      const std::size_t done =
          mix_run_vector(dram, position, step, n, gain_left, gain_right, left + i, right + i);
      i += done;
      position += step * static_cast<std::int64_t>(done);
    }
#endif
    for (; i < end; ++i) {
      // The byte at the position and the next, weighted by the fraction.
      const auto address = static_cast<std::uint32_t>(position >> FractionBits) & DramMask;
      const std::int32_t s0 = static_cast<std::int8_t>(dram[address]);
      const std::int32_t s1 = static_cast<std::int8_t>(dram[address + 1]);
      const std::int64_t sample =
          (s0 << FractionBits) + (s1 - s0) * static_cast<std::int32_t>(position & FractionMask);
      left[i] += static_cast<std::int32_t>((sample * gain_left) >> (VoiceShift + PanShift));
      right[i] += static_cast<std::int32_t>((sample * gain_right) >> (VoiceShift + PanShift));
      position += step;
    }
    wave.value = position;
    if (reaches) {
      at_bound(wave, backwards, true);
      wave.value &= PositionMask;
    }
    if (ramps) run_ramp(v, n);
  }
  // A stopped voice adds nothing to the sum; its ramp goes on.
  if (i < frames && running(v.ramp.control)) run_ramp(v, frames - i);
}

void GusStandIn::run_chip(std::int64_t frames) {
  // Cleared (the sums, before the first voice adds to them) or written in full (the DAC's values)
  // for each chunk, so not on every call.
  std::array<std::int32_t, ChunkFrames> left, right;
  std::array<std::int16_t, ChunkFrames * 2> dac;
  const bool runs = reset_ & reset::Run;
  const bool audible = output_audible();
  // With nothing to hear it (a run that only makes frames) the voices still move and ramp, but no
  // sum is made.
  const bool heard = stage_ || dac_output_;

  while (frames > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(frames, ChunkFrames));
    bool mixed = false;
    if (runs) {
      for (int v = 0; v < active_voices_; ++v) {
        Voice& voice = voices_[static_cast<std::size_t>(v)];
        if (running(voice.wave.control)) {
          if (!mixed) {
            std::fill_n(left.begin(), n, 0);
            std::fill_n(right.begin(), n, 0);
            mixed = true;
          }
          mix_voice(voice, !heard || ((muted_voices_ >> v) & 1), n, left.data(), right.data());
        } else if (running(voice.ramp.control)) {
          run_ramp(voice, n);
        }
      }
    }
    if (heard) {
      if (audible && mixed) {
        for (std::size_t i = 0; i < n; ++i) {
          dac[2 * i] = static_cast<std::int16_t>(std::clamp(left[i], -32768, 32767));
          dac[2 * i + 1] = static_cast<std::int16_t>(std::clamp(right[i], -32768, 32767));
        }
      } else {
        std::fill_n(dac.begin(), 2 * n, std::int16_t{0});
      }
      if (dac_output_) dac_output_->write_frames(dac.data(), n);
      if (stage_) stage_->write(dac.data(), n);
    }
    next_frame_tick_ += static_cast<std::int64_t>(n) * frame_ticks_;
    chip_frames_ += static_cast<std::int64_t>(n);
    frames -= static_cast<std::int64_t>(n);
  }
}

}  // namespace mode13
