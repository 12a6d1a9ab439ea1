// Synthesises the module's samples from the recipes of the score. The whole sample budget is
// under 3 KB, so drums are short one-shots made for the note they are played at, and tonal
// sounds are a few single cycles whose last cycle loops: a bright attack that settles.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "module_score.h"

namespace assetgen {

namespace {

constexpr double Tau = 2.0 * std::numbers::pi;

// Deterministic noise, the same on every run and platform.
struct Noise {
  std::uint32_t state;
  double next() {  // -1..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

class Params {
 public:
  Params(const SampleRecipe& r, const std::string& file) : recipe_(r), file_(file) {}

  double get(const std::string& key, double lo, double hi) {
    used_.insert(key);
    const auto it = recipe_.params.find(key);
    if (it == recipe_.params.end()) fail("needs " + key + "=");
    if (!(it->second >= lo && it->second <= hi))
      fail(key + " must lie in " + num(lo) + ".." + num(hi));
    return it->second;
  }
  double get_or(const std::string& key, double fallback, double lo, double hi) {
    return recipe_.params.count(key) != 0 ? get(key, lo, hi) : fallback;
  }
  int get_int(const std::string& key, int lo, int hi) {
    const double v = get(key, lo, hi);
    if (v != std::floor(v)) fail(key + " must be a whole number");
    return static_cast<int>(v);
  }
  // Sample bytes per second when played at the note named by rate=.
  double rate() {
    const int period = get_int("rate", 113, 856);
    if (std::find(NotePeriods.begin(), NotePeriods.end(), period) == NotePeriods.end())
      fail("rate= must name a note C-1..B-3");
    return PlayerClock / period;
  }
  const std::string& kind() const { return recipe_.kind; }
  void finish() const {
    for (const auto& [k, v] : recipe_.params)
      if (used_.count(k) == 0) fail("has no parameter '" + k + "' for kind " + recipe_.kind);
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw SourceError(file_ + ":" + std::to_string(recipe_.line) + ": sample " +
                      std::to_string(recipe_.number) + " " + what);
  }

 private:
  static std::string num(double v) {
    std::string s = std::to_string(v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
  }
  const SampleRecipe& recipe_;
  const std::string& file_;
  std::set<std::string> used_;
};

// A one-shot ends in silence so that the voice stops without a click.
void fade_tail(std::vector<double>& x, std::size_t n) {
  n = std::min(n, x.size());
  for (std::size_t i = 0; i < n; ++i)
    x[x.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(n);
}

std::vector<double> kick(Params& p) {
  const int bytes = p.get_int("bytes", 64, 4000);
  const double sr = p.rate();
  const double f0 = p.get("start", 20, 1000), f1 = p.get("end", 20, 1000);
  const double sweep = p.get("sweep", 1, 1000) / 1000.0, decay = p.get("decay", 1, 2000) / 1000.0;
  const double click = p.get("click", 0, 1), drive = p.get("drive", 1, 10);
  Noise noise{0x2545F491u};
  std::vector<double> x(static_cast<std::size_t>(bytes));
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / sr;
    const double f = f1 + (f0 - f1) * std::exp(-t / sweep);
    const double body = std::sin(phase) * std::exp(-t / decay);
    const double snap = click * noise.next() * std::exp(-t / 0.002);
    x[i] = std::tanh(drive * (body + snap)) / std::tanh(drive);
    phase += Tau * f / sr;
  }
  x[0] = 0.0;
  fade_tail(x, 32);
  return x;
}

std::vector<double> snare(Params& p) {
  const int bytes = p.get_int("bytes", 64, 4000);
  const double sr = p.rate();
  const double tone = p.get("tone", 50, 2000);
  const double tone_decay = p.get("tone_decay", 1, 1000) / 1000.0;
  const double noise_decay = p.get("noise_decay", 1, 1000) / 1000.0;
  const double mix = p.get("noise", 0, 1);
  // Saturation keeps the tail near the peak, so a short snare carries over the chords.
  const double drive = p.get_or("drive", 1, 1, 10);
  Noise noise{static_cast<std::uint32_t>(p.get_int("seed", 1, 1 << 30))};
  std::vector<double> x(static_cast<std::size_t>(bytes));
  double previous = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / sr;
    const double white = noise.next();
    const double bright = white - 0.5 * previous;  // tilt the noise upwards
    previous = white;
    const double v = (1.0 - mix) * std::sin(Tau * tone * t) * std::exp(-t / tone_decay) +
                     mix * bright * std::exp(-t / noise_decay);
    x[i] = drive > 1 ? std::tanh(drive * v) / std::tanh(drive) : v;
  }
  x[0] = 0.0;
  fade_tail(x, 48);
  return x;
}

std::vector<double> hat(Params& p) {
  const int bytes = p.get_int("bytes", 32, 4000);
  const double sr = p.rate();
  const double decay = p.get("decay", 1, 1000) / 1000.0;
  Noise noise{static_cast<std::uint32_t>(p.get_int("seed", 1, 1 << 30))};
  std::vector<double> x(static_cast<std::size_t>(bytes));
  double a = 0.0, b = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / sr;
    const double white = noise.next();
    const double high = white - 2.0 * a + b;  // second difference: only the top of the band
    b = a;
    a = white;
    x[i] = high * std::exp(-t / decay);
  }
  x[0] = 0.0;
  fade_tail(x, 16);
  return x;
}

// A looped stretch of noise for open hats and cymbals: the loop sounds for as long as the score
// lets it, and the score's volume slides shape its decay, so a long crash costs a few hundred
// bytes.
std::vector<double> noise_loop(Params& p, SampleData& out) {
  const int bytes = p.get_int("bytes", 64, 4000);
  const double tilt = p.get("tilt", 0, 1);  // 0 white, 1 a first difference: the top of the band
  Noise noise{static_cast<std::uint32_t>(p.get_int("seed", 1, 1 << 30))};
  std::vector<double> x(static_cast<std::size_t>(bytes));
  double previous = noise.next();
  for (double& v : x) {
    const double white = noise.next();
    v = white - tilt * previous;
    previous = white;
  }
  out.loop_start = 0;
  out.loop_length = static_cast<std::uint32_t>(bytes);
  return x;
}

// Harmonic h of the basic shapes at the given phase. A pulse of duty w is a saw less the same
// saw w of a cycle later, so its harmonics keep their own phases: summed in phase they would
// smear its edges into spikes. The loop is one whole cycle, so it joins at any phase.
double shape_harmonic(const std::string& kind, int h, double width, double phase) {
  const bool odd = h % 2 != 0;
  const double s = std::sin(phase * h);
  if (kind == "saw") return s / h;
  if (kind == "square") return odd ? s / h : 0.0;
  if (kind == "pulse") return (s - std::sin((phase - Tau * width) * h)) / h;
  // triangle
  return odd ? ((h / 2) % 2 == 0 ? 1.0 : -1.0) * s / (static_cast<double>(h) * h) : 0.0;
}

std::vector<double> wave(Params& p, SampleData& out) {
  const int cycle = p.get_int("cycle", 8, 512);
  if (cycle % 2 != 0) p.fail("cycle must be a whole number of words (even)");
  const int attack = p.get_int("attack", 0, 64);
  const double width = p.kind() == "pulse" ? p.get("width", 0.02, 0.98) : 0.5;
  // Brightness: harmonics above the cutoff fall away; the attack moves from attack_bright to
  // bright, the looped cycle stays at bright.
  const double bright = p.get("bright", 0.5, 256);
  const double attack_bright = attack > 0 ? p.get("attack_bright", 0.5, 256) : bright;
  const int harmonics = cycle / 2 - 1;
  const std::size_t n = static_cast<std::size_t>(cycle) * static_cast<std::size_t>(attack + 1);
  const std::size_t loop_start = static_cast<std::size_t>(cycle) * static_cast<std::size_t>(attack);
  std::vector<double> x(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double progress =
        loop_start == 0 ? 1.0
                        : std::min(1.0, static_cast<double>(i) / static_cast<double>(loop_start));
    const double cut = attack_bright * std::pow(bright / attack_bright, progress);
    const double phase = Tau * static_cast<double>(i % static_cast<std::size_t>(cycle)) / cycle;
    double v = 0.0;
    for (int h = 1; h <= harmonics; ++h) {
      const double g = 1.0 / std::sqrt(1.0 + std::pow(h / cut, 4.0));
      v += g * shape_harmonic(p.kind(), h, width, phase);
    }
    x[i] = v;
  }
  out.loop_start = static_cast<std::uint32_t>(loop_start);
  out.loop_length = static_cast<std::uint32_t>(cycle);
  return x;
}

}  // namespace

SampleData synthesise_sample(const SampleRecipe& recipe, const std::string& file) {
  Params p(recipe, file);
  SampleData out;
  out.volume = static_cast<std::uint8_t>(p.get_int("volume", 0, 64));
  out.finetune = static_cast<std::uint8_t>(p.get_or("finetune", 0, 0, 15));
  const double level = p.get("level", 1, 127);
  std::vector<double> x;
  if (recipe.kind == "kick") x = kick(p);
  else if (recipe.kind == "snare") x = snare(p);
  else if (recipe.kind == "hat") x = hat(p);
  else if (recipe.kind == "noise") x = noise_loop(p, out);
  else if (recipe.kind == "saw" || recipe.kind == "square" || recipe.kind == "pulse" ||
           recipe.kind == "triangle")
    x = wave(p, out);
  else
    p.fail("has unknown kind '" + recipe.kind +
           "' (kick, snare, hat, noise, saw, square, pulse, triangle)");
  p.finish();
  if (x.size() % 2 != 0) p.fail("must hold a whole number of words (bytes even)");
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  const double scale = peak > 0.0 ? level / peak : 0.0;
  out.bytes.reserve(x.size());
  for (double v : x)
    out.bytes.push_back(static_cast<std::int8_t>(std::clamp(std::lround(v * scale), -127L, 127L)));
  return out;
}

void write_sample_preview(const std::filesystem::path& path,
                          const std::vector<SampleData>& samples) {
  constexpr int StripHeight = 80;
  std::size_t longest = 1;
  for (const SampleData& d : samples) longest = std::max(longest, d.bytes.size());
  const int width = static_cast<int>(longest);
  const int height = StripHeight * static_cast<int>(std::max<std::size_t>(1, samples.size()));
  std::vector<std::uint8_t> rgb(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  auto plot = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           3;
    rgb[at] = r, rgb[at + 1] = g, rgb[at + 2] = b;
  };
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const SampleData& d = samples[k];
    const int mid = static_cast<int>(k) * StripHeight + StripHeight / 2;
    for (std::size_t i = 0; i < d.bytes.size(); ++i) {
      const bool looped = d.loop_length != 0 && i >= d.loop_start;
      const int y = mid - d.bytes[i] * (StripHeight / 2 - 2) / 128;
      for (int v = std::min(y, mid); v <= std::max(y, mid); ++v)
        plot(static_cast<int>(i), v, looped ? 255 : 120, looped ? 200 : 200, looped ? 80 : 255);
    }
  }
  write_png_rgb(path, width, height, rgb);
}

}  // namespace assetgen
