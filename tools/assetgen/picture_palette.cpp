// Fits 256 colours to the traced image and dithers it onto them. Colours are compared in
// Oklab, where equal distances look about equally different: median cut gives a first palette,
// k-means refines it, and serpentine Floyd-Steinberg diffusion hides the steps between entries
// (the 6-bit DAC has only 64 levels a channel, so smooth skies would band without it).
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "picture.h"

namespace assetgen {
namespace {

using Lab = std::array<double, 3>;

constexpr int PixelCount = 320 * 200;
constexpr int Entries = 256;
constexpr int Iterations = 24;

// Cube root with Newton steps from a power-of-two-scaled start: exact operations only.
double cube_root(double x) {
  if (x <= 0) return 0;
  double scale = 1;
  while (x < 0.125) {
    x *= 8;
    scale *= 0.5;
  }
  while (x > 1) {
    x *= 0.125;
    scale *= 2;
  }
  double g = 0.75;
  for (int i = 0; i < 8; ++i) g = (2 * g + x / (g * g)) / 3;
  return g * scale;
}

// Channels are stored gamma 2 encoded: linear light is the square.
Lab to_lab(double r, double g, double b) {
  r *= r;
  g *= g;
  b *= b;
  const double l = cube_root(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = cube_root(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = cube_root(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

std::array<double, 3> to_encoded(const Lab& c) {
  const double l = c[0] + 0.3963377774 * c[1] + 0.2158037573 * c[2];
  const double m = c[0] - 0.1055613458 * c[1] - 0.0638541728 * c[2];
  const double s = c[0] - 0.0894841775 * c[1] - 1.2914855480 * c[2];
  const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  const std::array<double, 3> linear = {4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3,
                                        -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3,
                                        -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3};
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = std::sqrt(std::clamp(linear[i], 0.0, 1.0));
  return out;
}

double distance2(const Lab& a, const Lab& b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

int nearest(const std::vector<Lab>& palette, const Lab& c) {
  int best = 0;
  double best_d = distance2(palette[0], c);
  for (int i = 1; i < static_cast<int>(palette.size()); ++i) {
    const double d = distance2(palette[i], c);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

Lab mean_of(const std::vector<Lab>& colours, const std::vector<int>& members) {
  Lab sum{0, 0, 0};
  for (int i : members)
    for (int k = 0; k < 3; ++k) sum[k] += colours[i][k];
  for (int k = 0; k < 3; ++k) sum[k] /= static_cast<double>(members.size());
  return sum;
}

// Median cut: split the box with the largest spread until there are enough boxes.
std::vector<Lab> median_cut(const std::vector<Lab>& colours) {
  struct Box {
    std::vector<int> members;
    int axis = 0;
    double spread = 0;  // sum of squared deviations along `axis`
  };
  auto measure = [&](Box& b) {
    const Lab mean = mean_of(colours, b.members);
    std::array<double, 3> var{0, 0, 0};
    for (int i : b.members)
      for (int k = 0; k < 3; ++k) var[k] += (colours[i][k] - mean[k]) * (colours[i][k] - mean[k]);
    b.axis = static_cast<int>(std::max_element(var.begin(), var.end()) - var.begin());
    b.spread = b.members.size() > 1 ? var[b.axis] : 0;
  };
  std::vector<Box> boxes(1);
  boxes[0].members.resize(colours.size());
  std::iota(boxes[0].members.begin(), boxes[0].members.end(), 0);
  measure(boxes[0]);
  while (boxes.size() < Entries) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.spread < b.spread; });
    if (widest->spread == 0) break;
    const int axis = widest->axis;
    auto& m = widest->members;
    std::sort(m.begin(), m.end(), [&](int a, int b) {
      return colours[a][axis] != colours[b][axis] ? colours[a][axis] < colours[b][axis] : a < b;
    });
    Box upper;
    upper.members.assign(m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2), m.end());
    m.resize(m.size() / 2);
    measure(*widest);
    measure(upper);
    boxes.push_back(std::move(upper));
  }
  std::vector<Lab> palette;
  for (const auto& b : boxes) palette.push_back(mean_of(colours, b.members));
  while (palette.size() < Entries) palette.push_back(palette.back());
  return palette;
}

void refine(const std::vector<Lab>& colours, std::vector<Lab>& palette, int iterations) {
  std::vector<int> owner(colours.size());
  for (int round = 0; round < iterations; ++round) {
    std::vector<Lab> sum(Entries, Lab{0, 0, 0});
    std::vector<int> count(Entries, 0);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      owner[i] = nearest(palette, colours[i]);
      for (int k = 0; k < 3; ++k) sum[owner[i]][k] += colours[i][k];
      ++count[owner[i]];
    }
    for (int e = 0; e < Entries; ++e) {
      if (count[e] > 0) {
        for (int k = 0; k < 3; ++k) palette[e][k] = sum[e][k] / count[e];
        continue;
      }
      // An idle entry moves to the colour worst served so far.
      std::size_t worst = 0;
      double worst_d = -1;
      for (std::size_t i = 0; i < colours.size(); ++i) {
        const double d = distance2(colours[i], palette[owner[i]]);
        if (d > worst_d) {
          worst_d = d;
          worst = i;
        }
      }
      palette[e] = colours[worst];
      owner[worst] = e;
    }
  }
}

}  // namespace

namespace {

std::array<int, 3> to_dac(const Lab& c) {
  const auto enc = to_encoded(c);
  std::array<int, 3> d{};
  for (int k = 0; k < 3; ++k) d[k] = static_cast<int>(std::floor(enc[k] * 63 + 0.5));
  return d;
}

// The palette fitted to the colours, as the DAC's 6-bit levels. Close centroids can round to the
// same level; such a twin would never be chosen, so it moves to the colour worst served, and a
// few more rounds settle it.
std::vector<std::array<int, 3>> fit_dac_levels(const std::vector<Lab>& colours) {
  std::vector<Lab> fitted = median_cut(colours);
  refine(colours, fitted, Iterations);
  std::vector<std::array<int, 3>> dac(Entries);
  for (int round = 0; round < 4; ++round) {
    for (int e = 0; e < Entries; ++e) dac[e] = to_dac(fitted[e]);
    std::vector<Lab> snapped(Entries);
    for (int e = 0; e < Entries; ++e)
      snapped[e] = to_lab(dac[e][0] / 63.0, dac[e][1] / 63.0, dac[e][2] / 63.0);
    std::vector<double> served(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
      served[i] = distance2(colours[i], snapped[nearest(snapped, colours[i])]);
    bool moved = false;
    for (int e = 1; e < Entries; ++e) {
      if (std::find(dac.begin(), dac.begin() + e, dac[e]) == dac.begin() + e) continue;
      const auto worst =
          static_cast<std::size_t>(std::max_element(served.begin(), served.end()) - served.begin());
      fitted[e] = colours[worst];
      served[worst] = 0;
      moved = true;
    }
    if (!moved) break;
    refine(colours, fitted, 4);
  }
  for (int e = 0; e < Entries; ++e) dac[e] = to_dac(fitted[e]);
  return dac;
}

// Writes the levels into the picture's palette darkest first (entry 0 must be the darkest: the
// picture is revealed over it) and returns the palette as the colours it shows.
std::vector<Lab> order_by_brightness(const std::vector<std::array<int, 3>>& dac,
                                     IndexedPicture& out) {
  std::vector<int> order(Entries);
  std::iota(order.begin(), order.end(), 0);
  auto luma = [&](int e) { return 299 * dac[e][0] + 587 * dac[e][1] + 114 * dac[e][2]; };
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (luma(a) != luma(b)) return luma(a) < luma(b);
    if (dac[a] != dac[b]) return dac[a] < dac[b];
    return a < b;
  });
  out.palette.resize(Entries * 3);
  std::vector<Lab> palette(Entries);
  for (int e = 0; e < Entries; ++e) {
    const auto& c = dac[order[e]];
    for (int k = 0; k < 3; ++k) out.palette[3 * e + k] = static_cast<std::uint8_t>(c[k]);
    palette[e] = to_lab(c[0] / 63.0, c[1] / 63.0, c[2] / 63.0);
  }
  return palette;
}

// Serpentine error diffusion; the error carried on is damped a little so that flat areas stay
// calm and single pixels do not ring.
void diffuse(const std::vector<Lab>& colours, const std::vector<Lab>& palette,
             IndexedPicture& out) {
  constexpr double Damping = 0.9;
  out.pixels.assign(PixelCount, 0);
  std::vector<Lab> work = colours;
  for (int y = 0; y < 200; ++y) {
    const bool ltr = (y % 2) == 0;
    for (int step = 0; step < 320; ++step) {
      const int x = ltr ? step : 319 - step;
      const int dir = ltr ? 1 : -1;
      const Lab want = work[y * 320 + x];
      const int e = nearest(palette, want);
      out.pixels[y * 320 + x] = static_cast<std::uint8_t>(e);
      Lab err;
      for (int k = 0; k < 3; ++k) err[k] = (want[k] - palette[e][k]) * Damping;
      auto spread = [&](int dx, int dy, double w) {
        const int nx = x + dx * dir, ny = y + dy;
        if (nx < 0 || nx >= 320 || ny >= 200) return;
        for (int k = 0; k < 3; ++k) work[ny * 320 + nx][k] += err[k] * w;
      };
      spread(1, 0, 7.0 / 16);
      spread(-1, 1, 3.0 / 16);
      spread(0, 1, 5.0 / 16);
      spread(1, 1, 1.0 / 16);
    }
  }
}

}  // namespace

IndexedPicture quantise_picture(const std::vector<double>& rgb) {
  std::vector<Lab> colours(PixelCount);
  for (int i = 0; i < PixelCount; ++i)
    colours[i] = to_lab(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  IndexedPicture out;
  const std::vector<Lab> palette = order_by_brightness(fit_dac_levels(colours), out);
  diffuse(colours, palette, out);
  return out;
}

}  // namespace assetgen
