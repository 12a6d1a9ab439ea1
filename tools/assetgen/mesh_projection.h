#pragma once
// An exact integer copy of the show's mesh transform, so the generator (and its tests) can check
// where the meshes land on screen over every angle the scenes use. Header-only on purpose.
#include <array>
#include <cmath>
#include <cstdint>

namespace assetgen::projection {

// Entry i = round(127 sin(2 pi (i + 1) / 255)): period 255, starting one step into the wave.
inline const std::array<std::int8_t, 256>& sine_table() {
  static const std::array<std::int8_t, 256> table = [] {
    std::array<std::int8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(
          std::lround(127.0 * std::sin(2.0 * 3.14159265358979323846 * (i + 1) / 255.0)));
    return t;
  }();
  return table;
}

inline std::int16_t sine(int index) { return sine_table()[static_cast<std::size_t>(index & 255)]; }

// Low 16 bits of a signed 16 x 16 product, and a 16-bit wrapping sum.
inline std::int16_t mul16(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(a) * b));
}
inline std::int16_t add16(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a + b));
}
inline std::int16_t neg16(std::int16_t a) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(-static_cast<std::int32_t>(a)));
}

struct Rotation {
  std::int16_t sA, cA, sB, cB, m1, m2, m3, m4;
};

inline Rotation rotation_for(int angle_a, int angle_b) {
  const int a = angle_a & 255, b = angle_b & 255;
  Rotation r{};
  r.sA = sine(a);
  r.cA = sine(a + 64);
  r.sB = sine(b);
  r.cB = sine(b + 64);
  const int P = sine(a + b), Q = sine(a + b + 64), R = sine(a - b), T = sine(a - b + 64),
            U = sine(b - a);
  r.m1 = static_cast<std::int16_t>((P + U) >> 1);
  r.m2 = static_cast<std::int16_t>((T - Q) >> 1);
  r.m3 = static_cast<std::int16_t>((T + Q) >> 1);
  r.m4 = static_cast<std::int16_t>((P + R) >> 1);
  return r;
}

struct ScreenPoint {
  std::int16_t column, row, depth;
};

inline ScreenPoint project(const Rotation& r, std::int16_t x, std::int16_t y, std::int16_t z) {
  const std::int16_t nx = neg16(x), ny = neg16(y), nz = neg16(z);
  const std::int16_t u = static_cast<std::int16_t>(add16(mul16(nx, r.sA), mul16(y, r.cA)) >> 6);
  const std::int16_t v = static_cast<std::int16_t>(
      add16(add16(mul16(nx, r.m1), mul16(ny, r.m2)), mul16(z, r.cB)) >> 6);
  const std::int16_t w = static_cast<std::int16_t>(
      add16(add16(mul16(nx, r.m3), mul16(ny, r.m4)), mul16(nz, r.sB)) >> 6);
  return {static_cast<std::int16_t>(160 + u), static_cast<std::int16_t>(100 - v), w};
}

// A stored mesh point as the large-mesh scene draws it: scaled down by >> 3, then projected.
inline ScreenPoint project_scaled(const Rotation& r, const std::array<std::int16_t, 3>& p) {
  return project(r, static_cast<std::int16_t>(p[0] >> 3), static_cast<std::int16_t>(p[1] >> 3),
                 static_cast<std::int16_t>(p[2] >> 3));
}

// The angle pairs the large-mesh scene draws with: entry 300 - c is the pair of the frame with
// countdown c (entry 0, the frame c = 300, is (0, 0)); each later pair is derived at the end
// of the frame before. The last entry, derived at c = 1, is never drawn by this scene but is
// where the small-mesh scene starts, and costs nothing to check.
struct AnglePair {
  int a, b;
};
inline std::array<AnglePair, 301> large_scene_angles() {
  std::array<AnglePair, 301> pairs{};
  pairs[0] = {0, 0};
  for (int c = 300; c >= 1; --c) {
    const int b = ((sine((4 * c) & 255) >> 3) - 8) & 255;
    const int a = (sine((8 * c) & 255) >> 2) & 255;
    pairs[static_cast<std::size_t>(301 - c)] = {a, b};
  }
  return pairs;
}

}  // namespace assetgen::projection
