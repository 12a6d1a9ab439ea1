/*
 * Turns mesh coordinates into screen columns, rows and depths, then works shades and a bounding
 * box out of those results. rotate_and_project has to run first in a frame, since shade_from_depth
 * and compute_dirty_box read what it left in ProjectedVertices. The projection is parallel: depth
 * never scales a column or row. The vertex loops stop at MaxVertices, whatever count is passed.
 */
#include "render3d/transform.h"

#include <algorithm>

#include "render3d/sine_table.h"

namespace mode13 {

namespace {

// The transform is 16-bit throughout: products keep their low 16 bits and sums wrap.
constexpr std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }
constexpr std::int16_t mul16(std::int16_t a, std::int16_t b) {
  return wrap16(static_cast<std::int32_t>(a) * b);
}
constexpr std::int16_t add16(std::int16_t a, std::int16_t b) {
  return wrap16(static_cast<std::int32_t>(a) + b);
}

}  // namespace

RotationConstants rotation_constants(const RotationAngles& angles) {
  const int a = angles.angle_a;
  const int b = angles.angle_b;
  RotationConstants k;
  k.s_a = sine_at(a);
  k.c_a = sine_at(a + 64);
  k.s_b = sine_at(b);
  k.c_b = sine_at(b + 64);
  const std::int16_t p = sine_at(a + b);
  const std::int16_t q = sine_at(a + b + 64);
  const std::int16_t r = sine_at(a - b);
  const std::int16_t t = sine_at(a - b + 64);
  const std::int16_t u = sine_at(b - a);  // looked up: the table is not odd, so not -r
  // Half of sin(a+b) + sin(b-a) is cos a sin b; the other three products come from sums or
  // differences of the same kind.
  k.m1 = static_cast<std::int16_t>((p + u) >> 1);
  k.m2 = static_cast<std::int16_t>((t - q) >> 1);
  k.m3 = static_cast<std::int16_t>((t + q) >> 1);
  k.m4 = static_cast<std::int16_t>((p + r) >> 1);
  return k;
}

void rotate_and_project(const Mesh& mesh, std::uint16_t vertex_count, const RotationAngles& angles,
                        ProjectedVertices& projected) {
  const RotationConstants k = rotation_constants(angles);
  const std::uint16_t n = std::min(vertex_count, MaxVertices);
  for (std::uint16_t i = 0; i < n; ++i) {
    const std::int16_t nx = wrap16(-mesh.vertex_x[i]);
    const std::int16_t ny = wrap16(-mesh.vertex_y[i]);
    const std::int16_t z = mesh.vertex_z[i];
    const std::int16_t nz = wrap16(-z);
    // Wrapped products and sums stay correct modulo 65536, so only the complete sum has to fit 16
    // bits, and the shift comes last. With a constant of 127, a coordinate of 10 becomes 1270 >> 6
    // = 19, about double.
    const std::int16_t u =
        static_cast<std::int16_t>(add16(mul16(nx, k.s_a), mul16(mesh.vertex_y[i], k.c_a)) >> 6);
    const std::int16_t v = static_cast<std::int16_t>(
        add16(add16(mul16(nx, k.m1), mul16(ny, k.m2)), mul16(z, k.c_b)) >> 6);
    const std::int16_t w = static_cast<std::int16_t>(
        add16(add16(mul16(nx, k.m3), mul16(ny, k.m4)), mul16(nz, k.s_b)) >> 6);
    projected.screen_x[i] = add16(160, u);
    projected.screen_y[i] = wrap16(100 - v);
    projected.depth[i] = w;
  }
}

void shade_from_depth(ProjectedVertices& projected, std::uint16_t vertex_count, std::uint16_t k) {
  const std::uint16_t n = std::min(vertex_count, MaxVertices);
  // Depths are 16-bit sums shifted right by 6, so they lie in -512..511 and the first vertex
  // replaces both start values.
  std::int16_t zmin = 32000;
  std::int16_t zmax = -32000;
  for (std::uint16_t i = 0; i < n; ++i) {
    zmin = std::min(zmin, projected.depth[i]);
    zmax = std::max(zmax, projected.depth[i]);
  }
  const std::int32_t range = static_cast<std::int32_t>(zmax) - zmin;
  for (std::uint16_t i = 0; i < n; ++i) {
    if (range <= 0) {
      projected.shade[i] = 1;
      continue;
    }
    const auto offset =
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(projected.depth[i] - zmin));
    // With k = 250 and depths from -20 to 80, depth 30 gives 50 * 250 / 100 + 1 = 126.
    const std::uint32_t shade = offset * k / static_cast<std::uint32_t>(range) + 1;
    projected.shade[i] = static_cast<std::int16_t>(shade);
  }
}

void compute_dirty_box(const ProjectedVertices& projected, std::uint16_t vertex_count,
                       DirtyBox& box) {
  const std::uint16_t n = std::min(vertex_count, MaxVertices);
  std::int16_t left = 32000, top = 32000, right = -32000, bottom = -32000;
  for (std::uint16_t i = 0; i < n; ++i) {
    left = std::min(left, projected.screen_x[i]);
    right = std::max(right, projected.screen_x[i]);
    top = std::min(top, projected.screen_y[i]);
    bottom = std::max(bottom, projected.screen_y[i]);
  }
  // With no vertices the start values remain and the box comes out inverted, left 31992 and right
  // -31992.
  box.left = wrap16(left - 8);
  box.right = wrap16(right + 8);
  box.top = wrap16(top - 8);
  box.bottom = wrap16(bottom + 8);
}

}  // namespace mode13
