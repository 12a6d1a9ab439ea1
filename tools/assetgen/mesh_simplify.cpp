// Quadric-error edge collapse down to exact vertex and face counts.
//
// An interior edge collapse removes one vertex and two faces, a boundary edge collapse one
// vertex and one face. With D vertices and G faces still to remove, exactly G - D interior and
// 2D - G boundary collapses are needed, so each kind is allowed only while its own budget is
// left; the cheapest allowed collapse always goes first.
#include <algorithm>
#include <cmath>
#include <queue>
#include <set>
#include <stdexcept>
#include <string>

#include "mesh_geometry.h"

namespace assetgen::mesh {

namespace {

// Shrinks a triangle mesh by merging the two ends of an edge, again and again, pricing each merge
// by how far it moves the surface from the planes of the original faces. Simplifier's constructor
// builds the adjacency and one quadric per vertex; run queues a candidate for each edge, takes the
// cheapest, checks it and collapses it, which re-prices the edges nearby. Outdated queue entries
// are not removed but recognised by per-vertex stamps. When the counts are met, very short edges
// are evened out and compact renumbers what is left. Until then removed faces and vertices keep
// their slots and are only flagged dead, so indices stay stable.
struct Quadric {
  double a[10] = {};  // xx xy xz xw yy yz yw zz zw ww
  // Adds weight * (n.v + d)^2 in expanded form, keeping only the upper triangle of the symmetric 4
  // x 4 matrix, in the order listed at the field. The normal must have length 1 for the error to
  // be a squared distance.
  void add_plane(Vec3 n, double d, double weight) {
    const double p[4] = {n.x, n.y, n.z, d};
    int k = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i; j < 4; ++j) a[k++] += weight * p[i] * p[j];
  }
  Quadric& operator+=(const Quadric& o) {
    for (int i = 0; i < 10; ++i) a[i] += o.a[i];
    return *this;
  }
  // The off-diagonal terms are stored once and so count twice. For the plane x = 2 with weight 1,
  // xx = 1, xw = -2 and ww = 4; at x = 5 the error is 25 - 20 + 4 = 9, the distance 3 squared.
  double error(Vec3 v) const {
    return a[0] * v.x * v.x + 2 * a[1] * v.x * v.y + 2 * a[2] * v.x * v.z + 2 * a[3] * v.x +
           a[4] * v.y * v.y + 2 * a[5] * v.y * v.z + 2 * a[6] * v.y + a[7] * v.z * v.z +
           2 * a[8] * v.z + a[9];
  }
  // The point of least error, if the system is well conditioned.
  bool minimum(Vec3& out) const {
    // Setting the gradient of the error to zero gives the linear system m * v = r, solved below by
    // Cramer's rule.
    const double m[3][3] = {{a[0], a[1], a[2]}, {a[1], a[4], a[5]}, {a[2], a[5], a[7]}};
    const double r[3] = {-a[3], -a[6], -a[8]};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double scale = std::abs(m[0][0]) + std::abs(m[1][1]) + std::abs(m[2][2]);
    // The determinant grows with the cube of the weights, so it is compared with the cube of the
    // trace, and the test does not depend on face size. On flat ground the planes coincide, the
    // determinant is near 0 and out is left untouched.
    if (scale <= 0 || std::abs(det) < 1e-9 * scale * scale * scale) return false;
    auto column_det = [&](int c) {
      double t[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = (j == c) ? r[i] : m[i][j];
      return t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) -
             t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
             t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0]);
    };
    out = {column_det(0) / det, column_det(1) / det, column_det(2) / det};
    return true;
  }
};

// A proposed merge of v1 into v0 at target. The stamps are those of both vertices when it was
// priced; if either has moved on, the entry is stale. Equal costs are ordered by vertex index, so
// that the same input gives the same sequence.
struct Candidate {
  double cost;
  std::uint32_t v0, v1;
  std::uint32_t stamp0, stamp1;
  Vec3 target;
  bool operator>(const Candidate& o) const {
    if (cost != o.cost) return cost > o.cost;
    if (v0 != o.v0) return v0 > o.v0;
    return v1 > o.v1;
  }
};

class Simplifier {
 public:
  Simplifier(const TriMesh& mesh, double x_extent_weight)
      : points_(mesh.points), faces_(mesh.faces), x_extent_weight_(x_extent_weight) {
    alive_face_.assign(faces_.size(), true);
    alive_vertex_.assign(points_.size(), true);
    stamp_.assign(points_.size(), 0);
    around_.resize(points_.size());
    quadric_.resize(points_.size());
    // The adjacency must be complete before the border loop below, because faces_on_edge reads it.
    for (std::uint32_t f = 0; f < faces_.size(); ++f)
      for (std::uint32_t v : faces_[f]) around_[v].push_back(f);
    for (std::uint32_t f = 0; f < faces_.size(); ++f) {
      const Vec3 n = normal(f);
      // The cross product is twice as long as the face's area, hence the half in the weight.
      // Weighting by area lets large faces count for more, and a face without area has no usable
      // normal and is skipped.
      const double area2 = std::sqrt(dot(n, n));
      if (area2 <= 0) continue;
      const Vec3 u = n * (1.0 / area2);
      Quadric q;
      q.add_plane(u, -dot(u, points_[faces_[f][0]]), area2 * 0.5);
      for (std::uint32_t v : faces_[f]) quadric_[v] += q;
    }
    // Boundary edges are held in place by planes standing on them, across their face.
    for (std::uint32_t f = 0; f < faces_.size(); ++f)
      for (int e = 0; e < 3; ++e) {
        const std::uint32_t a = faces_[f][e], b = faces_[f][(e + 1) % 3];
        if (faces_on_edge(a, b) != 1) continue;
        const Vec3 edge = points_[b] - points_[a];
        // This normal lies in the face and points across the edge, so moving a border corner along
        // the border costs nothing here but moving it inwards or outwards does. The weight uses
        // the squared edge length, which is on the same scale as the face areas.
        Vec3 side = cross(edge, normal(f));
        const double len = std::sqrt(dot(side, side));
        if (len <= 0) continue;
        side = side * (1.0 / len);
        Quadric q;
        q.add_plane(side, -dot(side, points_[a]), 20.0 * dot(edge, edge));
        quadric_[a] += q;
        quadric_[b] += q;
      }
    // Counts all points, including any that no face uses. compact drops those, so a mesh
    // containing them fails the final count in simplify_to_counts.
    vertices_ = points_.size();
    faces_left_ = faces_.size();
  }

  TriMesh run(std::size_t vertex_target, std::size_t face_target) {
    // Each edge is seen from both ends, and v < n queues it once.
    for (std::uint32_t v = 0; v < points_.size(); ++v)
      for (std::uint32_t n : neighbours(v))
        if (v < n) push(v, n);
    while (vertices_ > vertex_target) {
      const long long D = static_cast<long long>(vertices_ - vertex_target);
      const long long G = static_cast<long long>(faces_left_) - static_cast<long long>(face_target);
      // Going from 1000 vertices and 1996 faces to 900 and 1800 gives D = 100 and G = 196, so 96
      // interior and 4 boundary collapses. Each collapse takes one from its own budget and leaves
      // the other alone, so a target that is reachable at the start stays so.
      const long long interior_left = G - D, boundary_left = 2 * D - G;
      if (interior_left < 0 || boundary_left < 0)
        throw std::runtime_error("mesh simplifier: counts " + std::to_string(vertex_target) + "/" +
                                 std::to_string(face_target) + " cannot be reached from " +
                                 std::to_string(vertices_) + "/" + std::to_string(faces_left_));
      if (queue_.empty())
        throw std::runtime_error("mesh simplifier: ran out of collapses at " +
                                 std::to_string(vertices_) + " vertices");
      Candidate c = queue_.top();
      queue_.pop();
      if (!alive_vertex_[c.v0] || !alive_vertex_[c.v1] || stamp_[c.v0] != c.stamp0 ||
          stamp_[c.v1] != c.stamp1)
        continue;
      const int shared = faces_on_edge(c.v0, c.v1);
      const bool boundary = shared == 1;
      // Neither budget grows again during this loop, so a candidate of a spent kind can be dropped
      // for good.
      if (boundary ? boundary_left == 0 : interior_left == 0) continue;
      if (collapse_allowed(c.v0, c.v1, c.target)) {
        collapse(c.v0, c.v1, c.target);
        continue;
      }
      // The cheapest placement turned a face over: queue the cheapest one that does not.
      for (const auto& [cost, target] : placements(c.v0, c.v1))
        if (cost > c.cost && collapse_allowed(c.v0, c.v1, target)) {
          queue_.push({cost, c.v0, c.v1, c.stamp0, c.stamp1, target});
          break;
        }
    }
    // Catches a mesh that started with no more vertices than wanted, for which the loop never ran,
    // but with a different number of faces.
    if (faces_left_ != face_target) throw std::runtime_error("mesh simplifier: face count missed");
    even_out_short_edges();
    return compact();
  }

 private:
  // Not normalised: its length is twice the face's area, which callers use for weights and sliver
  // tests.
  Vec3 normal(std::uint32_t f) const {
    const Face& t = faces_[f];
    return cross(points_[t[1]] - points_[t[0]], points_[t[2]] - points_[t[0]]);
  }

  // Gives 1 for a border edge, 2 for an interior one and 0 if the two are not joined. The check
  // for live faces is needed because collapse cleans only the kept corner's list, and the corners
  // opposite the edge still list the dead faces.
  int faces_on_edge(std::uint32_t a, std::uint32_t b) const {
    int n = 0;
    for (std::uint32_t f : around_[a])
      if (alive_face_[f] && (faces_[f][0] == b || faces_[f][1] == b || faces_[f][2] == b)) ++n;
    return n;
  }

  // The set is sorted, so edges are visited in a repeatable order, and it is a copy, so callers
  // may change the mesh while walking it.
  std::set<std::uint32_t> neighbours(std::uint32_t v) const {
    std::set<std::uint32_t> out;
    for (std::uint32_t f : around_[v])
      if (alive_face_[f])
        for (std::uint32_t w : faces_[f])
          if (w != v) out.insert(w);
    return out;
  }

  bool on_boundary(std::uint32_t v) const {
    for (std::uint32_t n : neighbours(v))
      if (faces_on_edge(v, n) == 1) return true;
    return false;
  }

  // Where the merged corner may go, cheapest first.
  std::vector<std::pair<double, Vec3>> placements(std::uint32_t a, std::uint32_t b) const {
    // The merged corner answers for the planes of both old ones.
    Quadric q = quadric_[a];
    q += quadric_[b];
    const bool edge_boundary = faces_on_edge(a, b) == 1;
    const bool ba = on_boundary(a), bb = on_boundary(b);
    std::vector<Vec3> options;
    if (!edge_boundary && ba != bb) {
      // An inner edge reaching the border collapses onto its border end, keeping the outline.
      options.push_back(ba ? points_[a] : points_[b]);
    } else {
      const Vec3 mid = (points_[a] + points_[b]) * 0.5;
      // The list is never empty, which push relies on when it takes the front. On equal cost the
      // earlier option wins, as the sort is stable.
      options = {points_[a], points_[b], mid};
      Vec3 best;
      if (q.minimum(best)) {
        // Trust the optimum only near the edge.
        const Vec3 d = best - mid, e = points_[b] - points_[a];
        // Nearly parallel planes can put the optimum far away; it is accepted within two edge
        // lengths of the midpoint.
        if (dot(d, d) <= 4 * dot(e, e)) options.push_back(best);
      }
    }
    // A small term for length keeps flat regions from growing long slivers.
    const Vec3 e = points_[b] - points_[a];
    std::vector<std::pair<double, Vec3>> out;
    for (const Vec3& o : options) {
      const double extent = x_extent_weight_ > 0 ? widest_x_extent(a, b, o) : 0.0;
      // Rounding can push the error slightly below 0, hence the max. The length term is the same
      // for each placement of an edge, so it ranks edges against each other, not placements.
      out.push_back(
          {std::max(q.error(o), 0.0) + 1e-3 * dot(e, e) + x_extent_weight_ * extent * extent, o});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    return out;
  }

  // The longest stretch along x of the faces round a and b once both corners sit at `target`.
  double widest_x_extent(std::uint32_t a, std::uint32_t b, Vec3 target) const {
    double widest = 0;
    for (std::uint32_t v : {a, b})
      for (std::uint32_t f : around_[v]) {
        if (!alive_face_[f]) continue;
        double lo = 1e300, hi = -1e300;
        int moved = 0;
        for (std::uint32_t w : faces_[f]) {
          const bool at_target = w == a || w == b;
          moved += at_target;
          const double x = at_target ? target.x : points_[w].x;
          lo = std::min(lo, x), hi = std::max(hi, x);
        }
        // A face holding both corners vanishes in the collapse, so its stretch does not matter.
        if (moved < 2) widest = std::max(widest, hi - lo);
      }
    return widest;
  }

  void push(std::uint32_t a, std::uint32_t b) {
    const auto options = placements(a, b);
    // The stamps are read now, so a caller that changes vertices must raise their stamps before
    // queueing.
    queue_.push({options.front().first, a, b, stamp_[a], stamp_[b], options.front().second});
  }

  // Tests a merge without changing anything: first that the surface stays a proper one, then that
  // no remaining face is spoiled. The order of the tests matters only for speed.
  bool collapse_allowed(std::uint32_t keep, std::uint32_t gone, Vec3 target) const {
    std::vector<std::uint32_t> shared_faces;
    for (std::uint32_t f : around_[keep])
      if (alive_face_[f] && (faces_[f][0] == gone || faces_[f][1] == gone || faces_[f][2] == gone))
        shared_faces.push_back(f);
    if (shared_faces.empty() || shared_faces.size() > 2) return false;
    // Link condition: the only common neighbours are the corners opposite the edge.
    std::set<std::uint32_t> opposite;
    for (std::uint32_t f : shared_faces)
      for (std::uint32_t w : faces_[f])
        if (w != keep && w != gone) opposite.insert(w);
    const auto nk = neighbours(keep), ng = neighbours(gone);
    std::set<std::uint32_t> common;
    for (std::uint32_t w : nk)
      if (ng.count(w)) common.insert(w);
    if (common != opposite) return false;
    // Merging two border corners across the inside would pinch the surface together at a single
    // point.
    if (shared_faces.size() == 2 && on_boundary(keep) && on_boundary(gone)) return false;
    // Two faces on the same three corners would be left (a tetrahedron's last collapse).
    for (std::uint32_t f : around_[gone]) {
      if (!alive_face_[f] ||
          std::find(shared_faces.begin(), shared_faces.end(), f) != shared_faces.end())
        continue;
      // Face f touches gone but not keep, so exactly two other corners remain. If a face at keep
      // already has both, renaming gone to keep would make a duplicate.
      std::uint32_t rest[2], n = 0;
      for (std::uint32_t w : faces_[f])
        if (w != gone) rest[n++] = w;
      for (std::uint32_t g : around_[keep]) {
        if (!alive_face_[g]) continue;
        const Face& t = faces_[g];
        const bool has0 = t[0] == rest[0] || t[1] == rest[0] || t[2] == rest[0];
        const bool has1 = t[0] == rest[1] || t[1] == rest[1] || t[2] == rest[1];
        if (has0 && has1) return false;
      }
    }
    // No face may turn over or shrink to a sliver.
    const Vec3 edge = points_[keep] - points_[gone];
    // Both ends may move to target, so the faces round each of them are tested.
    for (std::uint32_t v : {keep, gone})
      for (std::uint32_t f : around_[v]) {
        if (!alive_face_[f]) continue;
        if (std::find(shared_faces.begin(), shared_faces.end(), f) != shared_faces.end()) continue;
        Vec3 p[3];
        for (int i = 0; i < 3; ++i)
          p[i] = (faces_[f][i] == keep || faces_[f][i] == gone) ? target : points_[faces_[f][i]];
        const Vec3 before = normal(f);
        const Vec3 after = cross(p[1] - p[0], p[2] - p[0]);
        const double lb = std::sqrt(dot(before, before)), la = std::sqrt(dot(after, after));
        if (la <= 0) return false;
        const double sum = dot(p[1] - p[0], p[1] - p[0]) + dot(p[2] - p[1], p[2] - p[1]) +
                           dot(p[0] - p[2], p[0] - p[2]);
        // Merging two corners that almost coincide only tidies up; nothing else to judge.
        if (dot(edge, edge) < 0.01 * sum) continue;
        // The product of the lengths turns this into a cosine: a face may tilt by at most about 72
        // degrees in one collapse.
        if (lb > 0 && dot(before, after) < 0.3 * lb * la) return false;
        // Area against the squared edges (about 0.29 at best): slivers may not get worse.
        if (la < 0.03 * sum) {
          Vec3 q[3];
          for (int i = 0; i < 3; ++i) q[i] = points_[faces_[f][i]];
          const double before_sum = dot(q[1] - q[0], q[1] - q[0]) + dot(q[2] - q[1], q[2] - q[1]) +
                                    dot(q[0] - q[2], q[0] - q[2]);
          // Compares la / sum with lb / before_sum, multiplied out to avoid dividing. A face that
          // is already thin may thus still change, provided it gets no thinner.
          if (la * before_sum < lb * sum) return false;
        }
      }
    return true;
  }

  // Merges gone into keep without any checks, so collapse_allowed must have passed for the same
  // arguments. Faces with both corners die; the others at gone are renamed to keep and join its
  // list.
  void collapse(std::uint32_t keep, std::uint32_t gone, Vec3 target) {
    for (std::uint32_t f : around_[gone]) {
      if (!alive_face_[f]) continue;
      Face& t = faces_[f];
      if (t[0] == keep || t[1] == keep || t[2] == keep) {
        alive_face_[f] = false;
        --faces_left_;
        continue;
      }
      for (std::uint32_t& v : t)
        if (v == gone) v = keep;
      around_[keep].push_back(f);
    }
    std::erase_if(around_[keep], [&](std::uint32_t f) { return !alive_face_[f]; });
    around_[gone].clear();
    alive_vertex_[gone] = false;
    --vertices_;
    points_[keep] = target;
    quadric_[keep] += quadric_[gone];
    ++stamp_[keep];
    // Raising a neighbour's stamp voids each queued edge that touches it, including those leading
    // away from keep. The loop below therefore has to queue all of these again, or they would be
    // lost, and it must run after the stamps have changed.
    for (std::uint32_t n : neighbours(keep)) {
      ++stamp_[n];
    }
    // Everything around the merged corner is re-priced.
    for (std::uint32_t n : neighbours(keep)) {
      push(keep, n);
      for (std::uint32_t m : neighbours(n))
        if (m != keep) push(std::min(n, m), std::max(n, m));
    }
  }

  // Edges far shorter than the rest would merge their corners once rounded to integers. Each
  // is collapsed and paid back by splitting the longest edge of its kind (a border edge for a
  // border collapse), which leaves both counts as they are; an inner edge joining two border
  // corners, which may not collapse, is flipped instead.
  void even_out_short_edges() {
    constexpr double kShortest = 2.5;
    // A split can itself create a short edge, so the number of rounds is capped to be sure this
    // ends.
    for (int round = 0; round < 10000; ++round) {
      std::uint32_t best_a = 0, best_b = 0;
      double best = kShortest * kShortest;
      bool found = false;
      for (std::uint32_t v = 0; v < points_.size(); ++v) {
        if (!alive_vertex_[v]) continue;
        for (std::uint32_t n : neighbours(v)) {
          const Vec3 e = points_[n] - points_[v];
          // Keys in skip_ have the smaller index first, matching v < n here. An edge that could
          // not be repaired is left out from then on, or it would be found again each round.
          if (v < n && dot(e, e) < best && !skip_.count({v, n}))
            best = dot(e, e), best_a = v, best_b = n, found = true;
        }
      }
      if (!found) return;
      // Read before the collapse, after which the edge no longer exists to be asked.
      const bool boundary = faces_on_edge(best_a, best_b) == 1;
      if (!boundary && on_boundary(best_a) && on_boundary(best_b)) {
        if (!flip(best_a, best_b)) skip_.insert({best_a, best_b});
        continue;
      }
      bool done = false;
      for (const auto& [cost, target] : placements(best_a, best_b))
        if (collapse_allowed(best_a, best_b, target)) {
          collapse(best_a, best_b, target);
          done = true;
          break;
        }
      if (!done) {
        skip_.insert({best_a, best_b});
        continue;
      }
      // Splitting a border edge adds one vertex and one face, an inner edge one vertex and two
      // faces: exactly what the collapse of that kind removed.
      split_longest(boundary);
    }
  }

  // Puts a new vertex at the middle of the longest edge of the given kind and cuts each face on
  // that edge in two. Stamps of existing vertices are not raised, so this must not be mixed with
  // the queue loop in run.
  void split_longest(bool boundary) {
    std::uint32_t a = 0, b = 0;
    double longest = -1;
    for (std::uint32_t v = 0; v < points_.size(); ++v) {
      if (!alive_vertex_[v]) continue;
      for (std::uint32_t n : neighbours(v)) {
        const Vec3 e = points_[n] - points_[v];
        if (v < n && dot(e, e) > longest && (faces_on_edge(v, n) == 1) == boundary)
          longest = dot(e, e), a = v, b = n;
      }
    }
    const auto m = static_cast<std::uint32_t>(points_.size());
    // The arrays indexed by vertex have to grow together. The new corner starts with an empty
    // quadric, so it adds nothing to the error of later merges.
    points_.push_back((points_[a] + points_[b]) * 0.5);
    alive_vertex_.push_back(true);
    stamp_.push_back(0);
    quadric_.push_back({});
    around_.emplace_back();
    ++vertices_;
    const std::vector<std::uint32_t> touching = around_[a];
    for (std::uint32_t f : touching) {
      if (!alive_face_[f]) continue;
      Face t = faces_[f];
      int ia = -1, ib = -1;
      for (int i = 0; i < 3; ++i) {
        if (t[static_cast<std::size_t>(i)] == a) ia = i;
        if (t[static_cast<std::size_t>(i)] == b) ib = i;
      }
      if (ib < 0) continue;
      // The face keeps its winding: the corner b is replaced by m here, a by m in the new face.
      Face first = t, second = t;
      // A face (a, b, c) becomes (a, m, c) in its old slot, and (m, b, c) is appended.
      first[static_cast<std::size_t>(ib)] = m;
      second[static_cast<std::size_t>(ia)] = m;
      faces_[f] = first;
      std::erase(around_[b], f);
      around_[m].push_back(f);
      faces_.push_back(second);
      alive_face_.push_back(true);
      const auto g = static_cast<std::uint32_t>(faces_.size() - 1);
      for (std::uint32_t v : second) around_[v].push_back(g);
      ++faces_left_;
    }
  }

  // Replaces the edge a-b shared by two faces with the edge c-d between their opposite corners,
  // which leaves both counts alone. Returns false, with nothing changed, when the flip is not
  // possible.
  bool flip(std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint32_t> fs;
    for (std::uint32_t f : around_[a])
      if (alive_face_[f] && (faces_[f][0] == b || faces_[f][1] == b || faces_[f][2] == b))
        fs.push_back(f);
    if (fs.size() != 2) return false;
    // Turn both faces so that they start at a: (a, b, c) and (a, d, b).
    auto rotate_to = [&](Face t, std::uint32_t v) {
      while (t[0] != v) t = {t[1], t[2], t[0]};
      return t;
    };
    Face f0 = rotate_to(faces_[fs[0]], a), f1 = rotate_to(faces_[fs[1]], a);
    if (f0[1] != b) std::swap(f0, f1);
    // Fails when the two faces do not run in opposite directions along the edge, as neighbours
    // with matching winding do.
    if (f0[1] != b || f1[2] != b) return false;
    const std::uint32_t c = f0[2], d = f1[1];
    // If c and d are already joined, the flip would give that edge further faces.
    if (c == d || neighbours(c).count(d)) return false;
    const Face n0{c, a, d}, n1{d, b, c};
    const Vec3 before = normal(fs[0]) + normal(fs[1]);
    for (const Face& t : {n0, n1}) {
      const Vec3 n = cross(points_[t[1]] - points_[t[0]], points_[t[2]] - points_[t[0]]);
      // Both new faces must look the same way as the old pair together and must have some area.
      if (dot(n, before) <= 0 || dot(n, n) < 1e-6) return false;
    }
    faces_[fs[0]] = n0;
    faces_[fs[1]] = n1;
    std::erase(around_[a], fs[1]);
    std::erase(around_[b], fs[0]);
    around_[c].push_back(fs[1]);
    around_[d].push_back(fs[0]);
    return true;
  }

  // Vertices are numbered in the order the live faces first use them, so those without a live face
  // drop out. Faces keep their relative order and their winding.
  TriMesh compact() const {
    TriMesh out;
    std::vector<std::uint32_t> remap(points_.size(), UINT32_MAX);
    for (std::uint32_t f = 0; f < faces_.size(); ++f) {
      if (!alive_face_[f]) continue;
      Face t = faces_[f];
      for (std::uint32_t& v : t) {
        if (remap[v] == UINT32_MAX) {
          remap[v] = static_cast<std::uint32_t>(out.points.size());
          out.points.push_back(points_[v]);
        }
        v = remap[v];
      }
      out.faces.push_back(t);
    }
    return out;
  }

  std::vector<Vec3> points_;
  std::vector<Face> faces_;
  // False marks a removed slot; code that walks points_, faces_ or around_ has to check these.
  std::vector<bool> alive_face_, alive_vertex_;
  // Raised whenever a vertex or one of its neighbours is merged, which makes older queue entries
  // for it stale.
  std::vector<std::uint32_t> stamp_;
  std::vector<std::vector<std::uint32_t>> around_;
  std::vector<Quadric> quadric_;
  double x_extent_weight_ = 0;
  // Counts of live vertices and faces, not the sizes of the arrays.
  std::size_t vertices_ = 0, faces_left_ = 0;
  std::set<std::pair<std::uint32_t, std::uint32_t>> skip_;
  // std::greater puts the lowest cost on top, where the default would give the highest.
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue_;
};

}  // namespace

// Throws std::runtime_error if the counts cannot be met exactly, so a mesh that is returned has
// just the numbers asked for. The check counts the finished mesh itself and does not rely on the
// running totals.
TriMesh simplify_to_counts(const TriMesh& mesh, std::size_t vertices, std::size_t faces,
                           double x_extent_weight) {
  Simplifier s(mesh, x_extent_weight);
  TriMesh out = s.run(vertices, faces);
  if (out.points.size() != vertices || out.faces.size() != faces)
    throw std::runtime_error("mesh simplifier: ended at " + std::to_string(out.points.size()) +
                             "/" + std::to_string(out.faces.size()));
  return out;
}

}  // namespace assetgen::mesh
