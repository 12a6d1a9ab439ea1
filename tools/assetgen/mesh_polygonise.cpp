// Shapes as signed distances, turned into triangle meshes by marching tetrahedra.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <unordered_map>

#include "mesh_geometry.h"

namespace assetgen::mesh {

// A piece's steps are folded into one signed distance, which is sampled on a grid and cut into
// tetrahedra whose sign changes become triangles. polygonise runs the stages in a fixed order:
// sampling, marching, cutting the openings, then splitting pinched vertices. They share no state,
// but marching relies on negative meaning inside and on the sampler leaving no exact zeros.
// Cutting works on faces alone and leaves unused points behind, which the last stage clears.
// append and face_components stand apart, joining meshes and labelling connected parts.
void append(TriMesh& to, const TriMesh& from) {
  // Read before the insertion, since it offsets the new faces: with 100 points already there, {0,
  // 1, 2} becomes {100, 101, 102}.
  const auto base = static_cast<std::uint32_t>(to.points.size());
  to.points.insert(to.points.end(), from.points.begin(), from.points.end());
  for (const Face& f : from.faces) to.faces.push_back({f[0] + base, f[1] + base, f[2] + base});
}

namespace {

double length(Vec3 v) { return std::sqrt(dot(v, v)); }

// A close bound of the ellipsoid distance that stays smooth through the centre.
double ellipsoid_distance(Vec3 p, Vec3 r) {
  // For a sphere of radius 10 and a point 5 from its centre, k0 = 0.5 and k1 = 0.05, giving 0.5 *
  // -0.5 / 0.05 = -5. The radii are divisors, so none may be zero.
  const Vec3 q{p.x / r.x, p.y / r.y, p.z / r.z};
  const Vec3 q2{p.x / (r.x * r.x), p.y / (r.y * r.y), p.z / (r.z * r.z)};
  const double k0 = length(q), k1 = length(q2);
  if (k1 < 1e-12) return -std::min({r.x, r.y, r.z});
  return k0 * (k0 - 1.0) / k1;
}

double capsule_distance(Vec3 p, Vec3 a, Vec3 b, double radius) {
  const Vec3 ab = b - a, ap = p - a;
  // The floor on the divisor covers equal ends: t is then 0 and the capsule is a sphere round a.
  const double t = std::clamp(dot(ap, ab) / std::max(dot(ab, ab), 1e-12), 0.0, 1.0);
  return length(ap - ab * t) - radius;
}

double box_distance(Vec3 p, Vec3 c, Vec3 h, double round) {
  // The rounding comes off the half sizes and is given back below, so the box keeps its stated
  // size: with half size 10 and rounding 2, a point 10 out along x gets 2 - 2 = 0.
  const Vec3 d{std::abs(p.x - c.x) - (h.x - round), std::abs(p.y - c.y) - (h.y - round),
               std::abs(p.z - c.z) - (h.z - round)};
  const Vec3 outside{std::max(d.x, 0.0), std::max(d.y, 0.0), std::max(d.z, 0.0)};
  return length(outside) + std::min(std::max({d.x, d.y, d.z}), 0.0) - round;
}

double primitive_distance(const ShapeStep& s, Vec3 p) {
  switch (s.primitive) {
    case Primitive::Ellipsoid:
      return ellipsoid_distance(p - s.a, s.b);
    case Primitive::Capsule:
      return capsule_distance(p, s.a, s.b, s.radius);
    case Primitive::Box:
      return box_distance(p, s.a, s.b, s.radius);
  }
  return 0;
}

double smooth_min(double a, double b, double k) {
  // Values at least k apart give the plain minimum. Equal ones dip the most, by k / 4: a = b = 0
  // with k = 8 gives h = 0.5 and a result of -2, which fills the crease between shapes.
  if (k <= 0) return std::min(a, b);
  const double h = std::clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
  return b + (a - b) * h - k * h * (1.0 - h);
}
double smooth_max(double a, double b, double k) { return -smooth_min(-a, -b, k); }

bool inside_region(const OpenRegion& r, Vec3 p) {
  auto in = [&](Vec3 q) {
    const Vec3 d = q - r.centre;
    return (d.x * d.x) / (r.radii.x * r.radii.x) + (d.y * d.y) / (r.radii.y * r.radii.y) +
               (d.z * d.z) / (r.radii.z * r.radii.z) <
           1.0;
  };
  return in(p) || (r.mirror && in({p.x, -p.y, p.z}));
}

// Bounding box of what the additive steps can cover.
void shape_bounds(const Piece& piece, Vec3& lo, Vec3& hi) {
  const double inf = std::numeric_limits<double>::infinity();
  // Inside out, so the first grow sets both corners; a piece needs at least one Add step to get a
  // real box.
  lo = {inf, inf, inf};
  hi = {-inf, -inf, -inf};
  auto grow = [&](Vec3 a, Vec3 b) {
    lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
    hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
  };
  for (const ShapeStep& s : piece.steps) {
    // Cut and Keep can only shrink the shape, so they need no room.
    if (s.combine != Combine::Add) continue;
    Vec3 a, b;
    switch (s.primitive) {
      case Primitive::Ellipsoid:
        a = s.a - s.b;
        b = s.a + s.b;
        break;
      case Primitive::Box:
        a = s.a - s.b;
        b = s.a + s.b;
        break;
      case Primitive::Capsule: {
        const Vec3 r{s.radius, s.radius, s.radius};
        a = Vec3{std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::min(s.a.z, s.b.z)} - r;
        b = Vec3{std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y), std::max(s.a.z, s.b.z)} + r;
        break;
      }
    }
    const Vec3 margin{s.blend, s.blend, s.blend};
    grow(a - margin, b + margin);
    if (s.mirror) grow({a.x, -b.y, a.z}, {b.x, -a.y, b.z});
  }
}

// Removes faces until every vertex's faces form one fan joined through shared edges.
void split_pinched_vertices(TriMesh& mesh) {
  for (bool changed = true; changed;) {
    changed = false;
    // Rebuilt on each pass, because dropping faces alters the fans at their other corners too.
    // Every repeated pass has dropped at least one face, so the loop ends.
    std::vector<std::vector<std::uint32_t>> around(mesh.points.size());
    for (std::uint32_t f = 0; f < mesh.faces.size(); ++f)
      for (std::uint32_t v : mesh.faces[f]) around[v].push_back(f);
    std::vector<bool> drop(mesh.faces.size(), false);
    for (std::uint32_t v = 0; v < around.size(); ++v) {
      const auto& fs = around[v];
      if (fs.size() < 2) continue;
      std::vector<std::size_t> group(fs.size());
      std::iota(group.begin(), group.end(), 0);
      auto find = [&](std::size_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
      };
      for (std::size_t i = 0; i < fs.size(); ++i)
        for (std::size_t j = i + 1; j < fs.size(); ++j) {
          int shared = 0;
          for (std::uint32_t a : mesh.faces[fs[i]])
            for (std::uint32_t b : mesh.faces[fs[j]]) shared += (a == b);
          // Both faces already have v in common, so a second shared corner means they share an
          // edge at v.
          if (shared >= 2) group[find(i)] = find(j);
        }
      std::map<std::size_t, std::size_t> sizes;
      for (std::size_t i = 0; i < fs.size(); ++i) ++sizes[find(i)];
      if (sizes.size() < 2) continue;
      // The largest fan stays, a tie going to the lowest root: of five joined faces and one
      // touching only at the corner, the one goes.
      std::size_t keep = sizes.begin()->first;
      for (const auto& [root, n] : sizes)
        if (n > sizes[keep]) keep = root;
      for (std::size_t i = 0; i < fs.size(); ++i)
        if (find(i) != keep) drop[fs[i]] = true;
      changed = true;
    }
    std::vector<Face> kept;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f)
      if (!drop[f]) kept.push_back(mesh.faces[f]);
    mesh.faces.swap(kept);
  }
  // Points no face uses any more are dropped.
  std::vector<std::uint32_t> remap(mesh.points.size(), UINT32_MAX);
  std::vector<Vec3> points;
  for (Face& f : mesh.faces)
    for (std::uint32_t& v : f) {
      if (remap[v] == UINT32_MAX) {
        remap[v] = static_cast<std::uint32_t>(points.size());
        points.push_back(mesh.points[v]);
      }
      v = remap[v];
    }
  mesh.points.swap(points);
}

// Cutting by face centres leaves ragged borders: strips one face wide and faces hanging on
// by a corner. Faces touching the border with all three corners are worn away until none is
// left, so every border runs along solid surface.
void erode_thin_borders(TriMesh& mesh) {
  // Each pass judges the faces by the borders as they stood at its start. On a closed mesh the
  // first pass removes nothing and returns.
  for (int pass = 0; pass < 50; ++pass) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (const Face& f : mesh.faces)
      for (int e = 0; e < 3; ++e) {
        const auto a = f[static_cast<std::size_t>(e)], b = f[static_cast<std::size_t>((e + 1) % 3)];
        ++uses[{std::min(a, b), std::max(a, b)}];
      }
    std::vector<bool> on_border(mesh.points.size(), false);
    for (const auto& [edge, n] : uses)
      if (n == 1) on_border[edge.first] = on_border[edge.second] = true;
    std::vector<Face> kept;
    for (const Face& f : mesh.faces) {
      bool border_edge = false;
      for (int e = 0; e < 3; ++e) {
        const auto a = f[static_cast<std::size_t>(e)], b = f[static_cast<std::size_t>((e + 1) % 3)];
        border_edge = border_edge || uses[{std::min(a, b), std::max(a, b)}] == 1;
      }
      // Three border corners are not enough: a face without a border edge stays, since removing it
      // would open a new hole.
      if (!(border_edge && on_border[f[0]] && on_border[f[1]] && on_border[f[2]]))
        kept.push_back(f);
    }
    if (kept.size() == mesh.faces.size()) return;
    mesh.faces.swap(kept);
  }
}

}  // namespace

double shape_distance(const Piece& piece, Vec3 p) {
  // Infinity is the empty shape. Steps apply in order, so a Cut or Keep acts on what came before
  // it and leaves later Adds alone.
  double d = std::numeric_limits<double>::infinity();
  for (const ShapeStep& s : piece.steps) {
    double e = primitive_distance(s, p);
    if (s.mirror) {
      ShapeStep m = s;
      m.mirror = false;
      // For an ellipsoid or box b holds sizes, so only the centre is reflected; a capsule's b is
      // its other end and moves too.
      m.a.y = -m.a.y;
      if (m.primitive == Primitive::Capsule) m.b.y = -m.b.y;
      e = std::min(e, primitive_distance(m, p));
    }
    switch (s.combine) {
      case Combine::Add:
        // The first shape is taken as it is: a smooth blend with infinity would multiply it by h =
        // 0 and give NaN.
        d = std::isinf(d) ? e : smooth_min(d, e, s.blend);
        break;
      case Combine::Cut:
        d = smooth_max(d, -e, s.blend);
        break;
      case Combine::Keep:
        d = smooth_max(d, e, s.blend);
        break;
    }
  }
  return d;
}

namespace {

// The shape's signed distance sampled on a grid of cubes of the piece's cell size that covers it.
struct DistanceGrid {
  Vec3 lo;
  double h = 0;
  int nx = 0, ny = 0, nz = 0;
  std::vector<double> value;

  // x runs fastest: with nx = 10 and ny = 20, point (3, 2, 1) is (1 * 20 + 2) * 10 + 3 = 223.
  std::size_t index(int i, int j, int k) const {
    return static_cast<std::size_t>((static_cast<std::int64_t>(k) * ny + j) * nx + i);
  }
  Vec3 point(int i, int j, int k) const { return lo + Vec3{i * h, j * h, k * h}; }
};

DistanceGrid sample_distance(const Piece& piece) {
  DistanceGrid g;
  Vec3 hi;
  shape_bounds(piece, g.lo, hi);
  g.h = piece.cell;
  const double h = g.h;
  // Off round numbers, so flat sides of the shapes do not run through grid points.
  g.lo = g.lo - Vec3{(2 - 0.371) * h, (2 - 0.137) * h, (2 - 0.253) * h};
  // The grid must reach past the surface on every side, or the mesh would end open at its edge.
  // The 3 extra points carry it at least two cells beyond hi.
  g.nx = static_cast<int>(std::ceil((hi.x - g.lo.x) / h)) + 3;
  g.ny = static_cast<int>(std::ceil((hi.y - g.lo.y) / h)) + 3;
  g.nz = static_cast<int>(std::ceil((hi.z - g.lo.z) / h)) + 3;
  g.value.resize(static_cast<std::size_t>(g.nx) * g.ny * g.nz);
  for (int k = 0; k < g.nz; ++k)
    for (int j = 0; j < g.ny; ++j)
      for (int i = 0; i < g.nx; ++i) {
        double v = shape_distance(piece, g.point(i, j, k));
        // A grid point exactly on the surface would give coinciding vertices.
        if (v == 0.0) v = 1e-9;
        g.value[g.index(i, j, k)] = v;
      }
  return g;
}

// The surface where the distance changes sign, faces turned outward.
TriMesh march_tetrahedra(const DistanceGrid& g) {
  TriMesh mesh;
  std::unordered_map<std::uint64_t, std::uint32_t> edge_vertex;
  auto vertex_on_edge = [&](std::size_t inside, std::size_t outside, Vec3 pin, Vec3 pout) {
    // Tetrahedra round one grid edge must share its vertex, or the surface would fall into loose
    // triangles. Sorting makes the key the same from either end; with 32 bits per index the grid
    // must stay below 2^32 points.
    const std::uint64_t key =
        (static_cast<std::uint64_t>(std::min(inside, outside)) << 32) | std::max(inside, outside);
    auto [it, fresh] = edge_vertex.try_emplace(key, static_cast<std::uint32_t>(mesh.points.size()));
    if (fresh) {
      // a = -2 and b = 6 give t = 0.25. The clamp keeps vertices off the grid points, where those
      // of several edges would coincide.
      const double a = g.value[inside], b = g.value[outside];
      const double t = std::clamp(a / (a - b), 0.02, 0.98);
      mesh.points.push_back(pin + (pout - pin) * t);
    }
    return it->second;
  };
  // Kuhn split of each cube into six tetrahedra along the main diagonal; neighbouring cubes
  // agree on their shared faces, so the surface comes out watertight.
  static constexpr int axis_orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                            {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int k = 0; k + 1 < g.nz; ++k)
    for (int j = 0; j + 1 < g.ny; ++j)
      for (int i = 0; i + 1 < g.nx; ++i)
        for (const auto& order : axis_orders) {
          // Walks to the opposite corner of the cube one axis at a time: order {1, 0, 2} steps in
          // y, then x, then z.
          int c[3] = {i, j, k};
          std::size_t id[4];
          Vec3 pos[4];
          for (int n = 0; n < 4; ++n) {
            if (n > 0) ++c[order[n - 1]];
            id[n] = g.index(c[0], c[1], c[2]);
            pos[n] = g.point(c[0], c[1], c[2]);
          }
          int ins[4], outs[4], ni = 0, no = 0;
          for (int n = 0; n < 4; ++n) (g.value[id[n]] < 0 ? ins[ni++] : outs[no++]) = n;
          if (ni == 0 || no == 0) continue;
          Vec3 in_centre{}, out_centre{};
          for (int n = 0; n < ni; ++n) in_centre = in_centre + pos[ins[n]] * (1.0 / ni);
          for (int n = 0; n < no; ++n) out_centre = out_centre + pos[outs[n]] * (1.0 / no);
          // A face whose normal runs against this has two corners swapped in emit, which keeps
          // faces counter-clockwise seen from outside.
          const Vec3 outward = out_centre - in_centre;
          auto emit = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c2) {
            const Vec3 n = cross(mesh.points[b] - mesh.points[a], mesh.points[c2] - mesh.points[a]);
            if (dot(n, outward) < 0) std::swap(b, c2);
            mesh.faces.push_back({a, b, c2});
          };
          auto ev = [&](int in, int out) {
            return vertex_on_edge(id[in], id[out], pos[in], pos[out]);
          };
          if (ni == 1) {
            emit(ev(ins[0], outs[0]), ev(ins[0], outs[1]), ev(ins[0], outs[2]));
          } else if (no == 1) {
            emit(ev(ins[0], outs[0]), ev(ins[1], outs[0]), ev(ins[2], outs[0]));
          } else {
            // Two against two cuts a quadrilateral. Neighbours in q0 to q3 share a tetrahedron
            // corner, so they run in order round it and the q0-q2 diagonal splits it.
            const std::uint32_t q0 = ev(ins[0], outs[0]), q1 = ev(ins[0], outs[1]),
                                q2 = ev(ins[1], outs[1]), q3 = ev(ins[1], outs[0]);
            emit(q0, q1, q2);
            emit(q0, q2, q3);
          }
        }
  return mesh;
}

// Drops the faces whose centres lie in the piece's openings, then the thin borders that leaves.
void cut_openings(const Piece& piece, TriMesh& mesh) {
  std::vector<Face> kept;
  for (const Face& f : mesh.faces) {
    const Vec3 centre = (mesh.points[f[0]] + mesh.points[f[1]] + mesh.points[f[2]]) * (1.0 / 3.0);
    bool open = false;
    for (const OpenRegion& r : piece.openings) open = open || inside_region(r, centre);
    if (!open) kept.push_back(f);
  }
  mesh.faces.swap(kept);
  erode_thin_borders(mesh);
}

}  // namespace

TriMesh polygonise(const Piece& piece) {
  TriMesh mesh = march_tetrahedra(sample_distance(piece));
  if (!piece.openings.empty()) cut_openings(piece, mesh);
  // Has to come after the cutting, which can leave faces meeting at a corner only and points that
  // no face uses.
  split_pinched_vertices(mesh);
  return mesh;
}

std::vector<std::uint32_t> face_components(const TriMesh& mesh, std::size_t& count) {
  std::vector<std::uint32_t> parent(mesh.points.size());
  // Union-find over points: faces that share even one point end up under one root.
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&](std::uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (const Face& f : mesh.faces) {
    parent[find(f[1])] = find(f[0]);
    parent[find(f[2])] = find(f[0]);
  }
  std::map<std::uint32_t, std::uint32_t> number;
  std::vector<std::uint32_t> component(mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const auto root = find(mesh.faces[f][0]);
    // Numbers follow first appearance: roots met as A, B, A become 0, 1, 0. Points without faces
    // are not counted.
    auto [it, fresh] = number.try_emplace(root, static_cast<std::uint32_t>(number.size()));
    component[f] = it->second;
  }
  count = number.size();
  return component;
}

}  // namespace assetgen::mesh
