// The parametric parts: eyeballs, the small body, and the step to stored integers.
#include <algorithm>
#include <cmath>

#include "mesh_models.h"

namespace assetgen::mesh {

namespace {

// Builds an open eye cap and a closed tube along a sagging spine from formulas, and rounds
// finished meshes to 16-bit integers. Both builders push their points in a fixed order and then
// refer to them by computed index, so that order and the index lambdas must change together. Each
// triangle passes through add_outward, so the order its corners are listed in does not decide the
// winding. to_integer carries the winding over, and signed_volume6 measures it on the integer
// points.
constexpr double kPi = 3.14159265358979323846;

// Adds a face turned so that its normal points away from `inside`.
void add_outward(TriMesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, Vec3 inside) {
  const Vec3 n = cross(m.points[b] - m.points[a], m.points[c] - m.points[a]);
  const Vec3 centre = (m.points[a] + m.points[b] + m.points[c]) * (1.0 / 3.0);
  if (dot(n, centre - inside) < 0) std::swap(b, c);
  m.faces.push_back({a, b, c});
}

}  // namespace

// Gives 31 points (the pole and three rings of ten) and 50 faces: 10 around the pole, then 2 * 2 *
// 10 between the rings. The cap faces +x and stops at 72 degrees, leaving the back open. kEyeFaces
// in meshes.cpp relies on this total and on the pupil coming first.
TriMesh build_eyeball(Vec3 centre, double radius) {
  constexpr int kSides = 10;
  constexpr double kRingAngles[3] = {22.0, 46.0, 72.0};  // degrees from the front pole
  TriMesh m;
  m.points.push_back(centre + Vec3{radius, 0, 0});
  for (double degrees : kRingAngles) {
    const double t = degrees * kPi / 180.0;
    for (int k = 0; k < kSides; ++k) {
      const double phi = 2 * kPi * k / kSides;
      m.points.push_back(
          centre +
          Vec3{std::cos(t), std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi)} * radius);
    }
  }
  // The pole is index 0, so ring r starts at 1 + 10r. The modulo closes the ring: ring(0, 10) is 1
  // again.
  auto ring = [](int r, int k) {
    return static_cast<std::uint32_t>(1 + r * kSides + (k % kSides));
  };
  for (int k = 0; k < kSides; ++k) add_outward(m, 0, ring(0, k), ring(0, k + 1), centre);  // pupil
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < kSides; ++k) {  // iris
      add_outward(m, ring(r, k), ring(r + 1, k), ring(r + 1, k + 1), centre);
      add_outward(m, ring(r, k), ring(r + 1, k + 1), ring(r, k + 1), centre);
    }
  return m;
}

// With n sides and R rings this comes to nR + 2 points and 2nR faces: 2n(R - 1) in the bands and n
// in each end cap. Ten sides and 11 rings give 112 and 220.
TriMesh build_body(const BodyDescription& body) {
  const double L = body.length;
  // The spine: straight along y, sagging in z by `bend` lengths at the middle.
  auto spine = [&](double t) { return Vec3{0, L * (t - 0.5), -body.bend * L * 4 * t * (1 - t)}; };
  // The spine's derivative, scaled to length 1. N below is this vector turned a quarter in the yz
  // plane, so each ring stands square to the spine even where it sags.
  auto tangent = [&](double t) {
    Vec3 d{0, L, -body.bend * L * 4 * (1 - 2 * t)};
    return d * (1.0 / std::sqrt(dot(d, d)));
  };
  TriMesh m;
  const int n = body.sides;
  for (std::size_t i = 0; i < body.rings.size(); ++i) {
    const auto [t, r] = body.rings[i];
    const Vec3 c = spine(t), T = tangent(t);
    const Vec3 N{0, -T.z, T.y};
    for (int k = 0; k < n; ++k) {
      // Neighbouring rings are turned half a side against each other for even triangles.
      const double phi = 2 * kPi * (k + 0.5 * static_cast<double>(i % 2)) / n;
      m.points.push_back(c + Vec3{std::cos(phi) * body.flatten * r, 0, 0} +
                         N * (std::sin(phi) * r));
    }
  }
  const auto rings = static_cast<int>(body.rings.size());
  const auto tail = static_cast<std::uint32_t>(m.points.size());
  m.points.push_back(spine(0));
  const auto head = static_cast<std::uint32_t>(m.points.size());
  m.points.push_back(spine(1));
  auto at = [&](int r, int k) { return static_cast<std::uint32_t>(r * n + ((k % n) + n) % n); };
  for (int r = 0; r + 1 < rings; ++r) {
    const Vec3 inside = spine((body.rings[static_cast<std::size_t>(r)][0] +
                               body.rings[static_cast<std::size_t>(r) + 1][0]) /
                              2);
    for (int k = 0; k < n; ++k) {
      add_outward(m, at(r, k), at(r + 1, k), at(r + 1, k + 1), inside);
      add_outward(m, at(r, k), at(r + 1, k + 1), at(r, k + 1), inside);
    }
  }
  const Vec3 tail_inside = spine(body.rings.front()[0]), head_inside = spine(body.rings.back()[0]);
  for (int k = 0; k < n; ++k) {
    add_outward(m, tail, at(0, k + 1), at(0, k), tail_inside);
    add_outward(m, head, at(rings - 1, k), at(rings - 1, k + 1), head_inside);
  }
  return m;
}

// Each axis is stretched by itself, so its smallest coordinate lands on lo and its largest on hi,
// and proportions may change. With lo -28 and hi 28, a value halfway along gives -28 + 0.5 * 56 =
// 0. The mesh needs some extent on every axis, because that range is the divisor.
StoredMesh to_integer(const TriMesh& mesh, std::array<int, 3> lo, std::array<int, 3> hi) {
  std::array<double, 3> min{1e300, 1e300, 1e300}, max{-1e300, -1e300, -1e300};
  auto coord = [](const Vec3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
  for (const Vec3& p : mesh.points)
    for (int a = 0; a < 3; ++a) {
      min[static_cast<std::size_t>(a)] = std::min(min[static_cast<std::size_t>(a)], coord(p, a));
      max[static_cast<std::size_t>(a)] = std::max(max[static_cast<std::size_t>(a)], coord(p, a));
    }
  StoredMesh out;
  out.faces = mesh.faces;
  for (const Vec3& p : mesh.points) {
    std::array<std::int16_t, 3> q{};
    for (std::size_t a = 0; a < 3; ++a) {
      const double t = (coord(p, static_cast<int>(a)) - min[a]) / (max[a] - min[a]);
      q[a] = static_cast<std::int16_t>(std::lround(lo[a] + t * (hi[a] - lo[a])));
    }
    out.points.push_back(q);
  }
  return out;
}

// Adds a . (b x c) for each face, six times the signed volume of its tetrahedron with the origin;
// a closed mesh wound outwards sums to a positive value. Corners (1,0,0), (0,1,0), (0,0,1) add 1.
// Widening comes before multiplying because triple products summed over a mesh can pass 32 bits.
std::int64_t signed_volume6(const StoredMesh& mesh) {
  std::int64_t sum = 0;
  for (const Face& f : mesh.faces) {
    const auto& a = mesh.points[f[0]];
    const auto& b = mesh.points[f[1]];
    const auto& c = mesh.points[f[2]];
    sum += static_cast<std::int64_t>(a[0]) *
               (static_cast<std::int64_t>(b[1]) * c[2] - static_cast<std::int64_t>(b[2]) * c[1]) -
           static_cast<std::int64_t>(a[1]) *
               (static_cast<std::int64_t>(b[0]) * c[2] - static_cast<std::int64_t>(b[2]) * c[0]) +
           static_cast<std::int64_t>(a[2]) *
               (static_cast<std::int64_t>(b[0]) * c[1] - static_cast<std::int64_t>(b[1]) * c[0]);
  }
  return sum;
}

}  // namespace assetgen::mesh
