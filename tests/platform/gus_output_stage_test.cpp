#include "platform/gus_output_stage.h"

#include <entry_points.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace mode13 {
namespace {

constexpr int Voices = 20;  // the chip's rate: 620544 / 20 = 31027.2
constexpr double ChipRate = static_cast<double>(GusOutputStage::ChipClock) / Voices;
constexpr std::size_t Analysed = 1 << 16;  // host frames in a spectrum
constexpr std::size_t Settle = 4800;       // host frames left out at the start

// A tone of `amplitude` (of full scale) at `frequency`, at the DAC, for `frames` chip frames; left
// and right alike.
std::vector<std::int16_t> dac_tone(double frequency, double amplitude, std::size_t frames) {
  std::vector<std::int16_t> dac(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v =
        amplitude * 32767 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / ChipRate);
    dac[2 * i] = dac[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
  }
  return dac;
}

// The host's left channel for `dac`, through a stage at 48 kHz, written and read in the given
// chunks.
std::vector<std::int16_t> through_stage(const std::vector<std::int16_t>& dac, bool filter,
                                        std::size_t write_chunk = 4096,
                                        std::size_t read_chunk = 4096) {
  GusOutputStage stage(48000, filter);
  stage.set_frame_ticks(Voices);
  const std::size_t chip_frames = dac.size() / 2;
  const std::size_t host_frames = chip_frames * 48000 / static_cast<std::size_t>(ChipRate) - 8;
  std::vector<std::int16_t> out(2 * host_frames);
  std::size_t written = 0, read = 0;
  while (read < host_frames) {
    const std::size_t w = std::min(write_chunk, chip_frames - written);
    stage.write(dac.data() + 2 * written, w);
    written += w;
    // No more than the chip's frames so far are due.
    const auto due = std::min(
        host_frames, static_cast<std::size_t>(static_cast<double>(written) * 48000 / ChipRate));
    const std::size_t r = std::min(read_chunk, due - std::min(due, read));
    stage.read(out.data() + 2 * read, r);
    read += r;
  }
  std::vector<std::int16_t> left(host_frames);
  for (std::size_t i = 0; i < host_frames; ++i) left[i] = out[2 * i];
  return left;
}

// Amplitude spectrum of `Analysed` host frames from `Settle` on, Hann window, in dB of full scale
// (a full-scale tone on a bin reads 0 dB); bin k is k x 48000 / Analysed Hz.
std::vector<double> spectrum_db(const std::vector<std::int16_t>& s) {
  std::vector<std::complex<double>> a(Analysed);
  for (std::size_t i = 0; i < Analysed; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / Analysed);
    a[i] = w * s[Settle + i] / 32768.0;
  }
  for (std::size_t i = 1, j = 0; i < Analysed; ++i) {
    std::size_t bit = Analysed >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= Analysed; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (std::size_t i = 0; i < Analysed; i += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  std::vector<double> db(Analysed / 2);
  for (std::size_t k = 0; k < db.size(); ++k)
    db[k] = 20 * std::log10(std::abs(a[k]) * 4 / Analysed + 1e-30);
  return db;
}

std::size_t bin_of(double frequency) {
  return static_cast<std::size_t>(std::lround(frequency * Analysed / 48000));
}

// The level of a tone near `frequency`: the power of the bins around it.
double tone_db(const std::vector<double>& db, double frequency) {
  double power = 0;
  const std::size_t k = bin_of(frequency);
  for (std::size_t i = k - 3; i <= k + 3; ++i) power += std::pow(10, db[i] / 10);
  return 10 * std::log10(power / 1.5);  // the Hann window spreads a tone's power over 1.5 bins
}

TEST(GusOutputStage, APureToneComesOutWithNothingElseAboveMinus90Decibels) {
  // The hold's image of a 1 kHz tone lies at 30027.2 Hz, above what the host can carry: the
  // resampler must remove it, and add nothing of its own. The tone sits on a bin, so the window
  // spreads it over that bin's neighbours only.
  const double tone = static_cast<double>(bin_of(1000)) * 48000 / Analysed;
  for (const bool filter : {false, true}) {
    const auto out = through_stage(dac_tone(tone, 0.5, 120000), filter);
    const auto db = spectrum_db(out);
    EXPECT_NEAR(tone_db(db, 1000), 20 * std::log10(0.5), 0.2) << filter;
    double worst = -300, worst_at = 0;
    for (std::size_t k = 2; k < db.size(); ++k) {
      if (k + 8 > bin_of(1000) && k < bin_of(1000) + 8) continue;
      if (db[k] > worst) {
        worst = db[k];
        worst_at = static_cast<double>(k) * 48000 / Analysed;
      }
    }
    EXPECT_LT(worst, -90) << "filter " << filter << ": " << worst_at << " Hz";
  }
}

TEST(GusOutputStage, TheHoldLeavesTheChipRatesImagesAndTheFilterSoftensThem) {
  // A 14 kHz tone and its image at 31027.2 - 14000 = 17027.2 Hz. The hold, twice the chip's rate,
  // weighs a frequency f by cos(pi f / (2 x 31027.2)); the filter is a two-pole Butterworth at 16
  // kHz by the bilinear transform at that rate.
  constexpr double Tone = 14000, Image = ChipRate - Tone, Held = 2 * ChipRate;
  const auto hold = [&](double f) { return 20 * std::log10(std::cos(M_PI * f / Held)); };
  const auto butterworth = [&](double f) {
    const double w =
        std::tan(M_PI * f / Held) / std::tan(M_PI * GusOutputStage::FilterCutoff / Held);
    return -10 * std::log10(1 + std::pow(w, 4));
  };
  const auto dac = dac_tone(Tone, 0.5, 120000);
  const auto off = spectrum_db(through_stage(dac, false));
  const auto on = spectrum_db(through_stage(dac, true));
  const double image_off = tone_db(off, Image) - tone_db(off, Tone);
  const double image_on = tone_db(on, Image) - tone_db(on, Tone);
  EXPECT_NEAR(image_off, hold(Image) - hold(Tone), 0.3);
  EXPECT_NEAR(image_on - image_off, butterworth(Image) - butterworth(Tone), 0.3);
  EXPECT_NEAR(tone_db(on, Tone) - tone_db(off, Tone), butterworth(Tone), 0.3);
}

TEST(GusOutputStage, TheFramesDoNotDependOnHowTheyAreWrittenOrRead) {
  const auto dac = dac_tone(3000, 0.7, 40000);
  const auto whole = through_stage(dac, true, 40000, 60000);
  EXPECT_EQ(through_stage(dac, true, 1, 1), whole);
  EXPECT_EQ(through_stage(dac, true, 333, 7), whole);
  EXPECT_EQ(through_stage(dac, true, 4096, 512), whole);
}

TEST(GusOutputStage, TheFilterGivesTheSameSamplesInVectorAndInPlainCode) {
  // Noise, then full-scale square waves whose edges overshoot the DAC's range in the filter, so
  // that its clamp is reached; at 20 voices (each chip frame held twice) and 32 (three times).
  std::mt19937 random(3);
  std::vector<std::int16_t> dac(2 * 30000);
  for (std::size_t i = 0; i < dac.size(); ++i) {
    dac[i] = i < 20000 ? static_cast<std::int16_t>(random())
                       : static_cast<std::int16_t>((i / 2 / (7 + i % 2 * 5)) % 2 ? 32767 : -32768);
  }
  for (const int voices : {20, 32}) {
    GusOutputStage vector(48000, true), plain(48000, true);
    if (!vector.vector_filter()) GTEST_SKIP() << "no SSE4.1 here: only the plain filter runs";
    plain.set_vector_filter(false);
    std::vector<std::int16_t> out_vector(2 * 40000), out_plain(2 * 40000);
    for (GusOutputStage* stage : {&vector, &plain}) {
      stage->set_frame_ticks(voices);
      stage->write(dac.data(), dac.size() / 2);
    }
    vector.read(out_vector.data(), 40000);
    plain.read(out_plain.data(), 40000);
    EXPECT_NE(std::count(out_plain.begin(), out_plain.end(), std::int16_t{32767}), 0);
    EXPECT_EQ(out_vector, out_plain) << voices;
  }
}

// What one build of the resampler makes of `in`, one channel, from `in_rate` to `out_rate`.
std::vector<std::int16_t> resampled(const mode13_resampler_entry_points& build,
                                    const std::vector<std::int16_t>& in, spx_uint32_t in_rate,
                                    spx_uint32_t out_rate) {
  int error = 0;
  SpeexResamplerState* st = build.init_frac(1, in_rate, out_rate, in_rate, out_rate, 3, &error);
  std::vector<std::int16_t> out(in.size() * out_rate / in_rate + 64);
  spx_uint32_t in_len = static_cast<spx_uint32_t>(in.size());
  auto out_len = static_cast<spx_uint32_t>(out.size());
  build.process_int(st, 0, in.data(), &in_len, out.data(), &out_len);
  build.destroy(st);
  out.resize(out_len);
  return out;
}

TEST(GusOutputStage, EveryBuildOfTheResamplerGivesTheScalarBuildsSamples) {
  // Noise at full scale, so that the sums reach the saturation on both sides; the ratios give
  // filters of 64, 48 and 376 taps, which the vector code takes in different steps.
  std::mt19937 random(7);
  std::vector<std::int16_t> in(30000);
  for (auto& s : in) s = static_cast<std::int16_t>(random() % 2 ? 32767 : -32768);
  for (std::size_t i = 0; i < 2000; ++i) in[i] = static_cast<std::int16_t>(random());
  // The scalar build is the one WebAssembly runs; beside it the builds this processor can run,
  // among them the one the card uses.
  std::vector<std::pair<const char*, const mode13_resampler_entry_points*>> builds = {
      {"the card's", mode13_resampler()}};
#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
  EXPECT_NE(mode13_resampler(), &mode13_resampler_scalar);  // here the scalar build is the tests'
  builds.emplace_back("SSE2", &mode13_resampler_sse2);
  if (__builtin_cpu_supports("avx2")) builds.emplace_back("AVX2", &mode13_resampler_avx2);
#endif
  for (const auto& [from, to] :
       {std::pair<spx_uint32_t, spx_uint32_t>{62054, 48000}, {62054, 96000}, {62054, 8000}}) {
    const auto scalar = resampled(mode13_resampler_scalar, in, from, to);
    ASSERT_GT(scalar.size(), in.size() * to / from - 100);
    EXPECT_NE(std::count(scalar.begin(), scalar.end(), std::int16_t{32767}), 0) << to;
    for (const auto& [name, build] : builds) {
      EXPECT_EQ(resampled(*build, in, from, to), scalar) << name << " build, to " << to;
    }
  }
}

}  // namespace
}  // namespace mode13
