// meshes.bin: the skull (LargeMesh) and the small bent body (SmallMesh), back to back, each as
// its face list (three words of twice the vertex index) and then its x, y and z arrays.
#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <set>
#include <stdexcept>
#include <string>

#include "assetgen.h"
#include "mesh_models.h"
#include "mesh_projection.h"

namespace assetgen {

namespace {

using namespace mesh;

// The skull's face groups, by face number, as the large-mesh scene colours and hides them.
constexpr std::size_t kLargeVertices = 1447, kLargeFaces = 2486;
// The groups follow one another without gaps: 50 + 1604 + 12 = 1666, and the second eye's 50 make
// 1716, which leaves 770 skull faces up to 2486. Changing one size moves every start after it.
constexpr std::size_t kEyeFaces = 50;          // 10 pupil, then 40 iris
constexpr std::size_t kFirstSkullRun = 1604;   // faces 50..1653
constexpr std::size_t kPatchFaces = 12;        // faces 1654..1665
constexpr std::size_t kSecondEyeStart = 1666;  // faces 1666..1715
constexpr std::size_t kSmallVertices = 112, kSmallFaces = 220;

constexpr std::array<int, 3> kLargeLo{-236, -162, -351}, kLargeHi{306, 294, 343};
constexpr std::array<int, 3> kSmallLo{-28, -99, -105}, kSmallHi{28, 123, 29};

// The screen area the swaying skull must keep to, so nothing needs clipping.
constexpr int kTopRow = 8, kBottomRow = 198, kLeftColumn = 60, kRightColumn = 260;

Vec3 centroid(const TriMesh& m, const Face& f) {
  return (m.points[f[0]] + m.points[f[1]] + m.points[f[2]]) * (1.0 / 3.0);
}

// Twelve edge-joined faces of the largest piece, grown from the face nearest `near`.
std::vector<std::size_t> pick_patch(const TriMesh& skull, Vec3 near) {
  std::size_t pieces = 0;
  const auto piece = face_components(skull, pieces);
  std::vector<std::size_t> size(pieces, 0);
  for (auto p : piece) ++size[p];
  const auto largest =
      static_cast<std::uint32_t>(std::max_element(size.begin(), size.end()) - size.begin());
  auto distance = [&](std::size_t f) {
    const Vec3 d = centroid(skull, skull.faces[f]) - near;
    return dot(d, d);
  };
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::size_t>> by_edge;
  for (std::size_t f = 0; f < skull.faces.size(); ++f)
    for (int e = 0; e < 3; ++e) {
      auto a = skull.faces[f][static_cast<std::size_t>(e)],
           b = skull.faces[f][static_cast<std::size_t>((e + 1) % 3)];
      // Putting the lower index first gives both faces on an edge the same key, whichever way each
      // of them runs along it.
      by_edge[{std::min(a, b), std::max(a, b)}].push_back(f);
    }
  std::size_t seed = SIZE_MAX;
  for (std::size_t f = 0; f < skull.faces.size(); ++f)
    if (piece[f] == largest && (seed == SIZE_MAX || distance(f) < distance(seed))) seed = f;
  std::vector<std::size_t> patch;
  std::set<std::size_t> taken;
  using Entry = std::pair<double, std::size_t>;
  // Hands out the nearest face first and the lower face number on ties, so the patch stays compact
  // around the point and comes out the same for the same mesh.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> frontier;
  frontier.push({distance(seed), seed});
  while (patch.size() < kPatchFaces && !frontier.empty()) {
    const auto [d, f] = frontier.top();
    frontier.pop();
    // A face can be queued by more than one neighbour; only its first removal counts.
    if (!taken.insert(f).second) continue;
    patch.push_back(f);
    for (int e = 0; e < 3; ++e) {
      auto a = skull.faces[f][static_cast<std::size_t>(e)],
           b = skull.faces[f][static_cast<std::size_t>((e + 1) % 3)];
      for (std::size_t g : by_edge[{std::min(a, b), std::max(a, b)}])
        if (!taken.count(g)) frontier.push({distance(g), g});
    }
  }
  if (patch.size() != kPatchFaces) throw std::runtime_error("meshes: no room for the red patch");
  return patch;
}

TriMesh build_skull(const SkullDescription& d) {
  TriMesh parts;
  for (const Piece& p : d.pieces) append(parts, polygonise(p));
  const TriMesh first_eye = build_eyeball(d.eye_centre, d.eye_radius);
  const TriMesh second_eye =
      build_eyeball({d.eye_centre.x, -d.eye_centre.y, d.eye_centre.z}, d.eye_radius);
  const std::size_t eye_vertices = first_eye.points.size() + second_eye.points.size();
  const TriMesh skull = simplify_to_counts(parts, kLargeVertices - eye_vertices,
                                           kLargeFaces - 2 * kEyeFaces, d.x_extent_weight);

  const auto patch = pick_patch(skull, d.patch_point);
  std::vector<bool> in_patch(skull.faces.size(), false);
  for (auto f : patch) in_patch[f] = true;
  std::vector<Face> rest;
  for (std::size_t f = 0; f < skull.faces.size(); ++f)
    if (!in_patch[f]) rest.push_back(skull.faces[f]);

  // Vertices: the skull's, then each eyeball's; faces in the scene's groups.
  TriMesh out;
  out.points = skull.points;
  auto base1 = static_cast<std::uint32_t>(out.points.size());
  out.points.insert(out.points.end(), first_eye.points.begin(), first_eye.points.end());
  auto base2 = static_cast<std::uint32_t>(out.points.size());
  out.points.insert(out.points.end(), second_eye.points.begin(), second_eye.points.end());
  auto shifted = [](Face f, std::uint32_t by) { return Face{f[0] + by, f[1] + by, f[2] + by}; };
  for (const Face& f : first_eye.faces) out.faces.push_back(shifted(f, base1));
  out.faces.insert(out.faces.end(), rest.begin(), rest.begin() + kFirstSkullRun);
  for (auto f : patch) out.faces.push_back(skull.faces[f]);
  for (const Face& f : second_eye.faces) out.faces.push_back(shifted(f, base2));
  out.faces.insert(out.faces.end(), rest.begin() + kFirstSkullRun, rest.end());
  static_assert(kEyeFaces + kFirstSkullRun + kPatchFaces == kSecondEyeStart);
  if (out.points.size() != kLargeVertices || out.faces.size() != kLargeFaces)
    throw std::runtime_error("meshes: skull groups do not add up");
  return out;
}

// The scene sorts once, facing straight on, and of two faces with equal keys draws the higher
// numbered one first. The skull's faces (both runs together) are numbered by their mean depth
// over the whole sway, nearest first, so each such tie goes to the face that is usually nearer.
void number_skull_faces_for_ties(StoredMesh& m) {
  std::vector<std::size_t> skull;
  for (std::size_t f = kEyeFaces; f < kEyeFaces + kFirstSkullRun; ++f) skull.push_back(f);
  for (std::size_t f = kSecondEyeStart + kEyeFaces; f < kLargeFaces; ++f) skull.push_back(f);
  std::vector<double> mean(m.faces.size(), 0.0);
  for (const auto& [a, b] : projection::large_scene_angles()) {
    const auto rot = projection::rotation_for(a, b);
    std::vector<int> depth;
    for (const auto& p : m.points) depth.push_back(projection::project_scaled(rot, p).depth);
    for (std::size_t f : skull)
      mean[f] += depth[m.faces[f][0]] + depth[m.faces[f][1]] + depth[m.faces[f][2]];
  }
  std::vector<std::size_t> sorted = skull;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](std::size_t x, std::size_t y) { return mean[x] < mean[y]; });
  std::vector<Face> faces = m.faces;
  for (std::size_t i = 0; i < skull.size(); ++i) faces[skull[i]] = m.faces[sorted[i]];
  m.faces = faces;
}

bool flat(const StoredMesh& m, const Face& f) {
  const auto& a = m.points[f[0]];
  const auto& b = m.points[f[1]];
  const auto& c = m.points[f[2]];
  const std::int64_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const std::int64_t v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return u[1] * v[2] - u[2] * v[1] == 0 && u[2] * v[0] - u[0] * v[2] == 0 &&
         u[0] * v[1] - u[1] * v[0] == 0;
}

// A thin face can come out flat once its corners are rounded to integers: its third corner then
// lies on its longest edge. Flipping that edge with the face across it gives two faces that
// cover the same ground, with the counts unchanged.
void flip_flat_faces(StoredMesh& m) {
  auto length2 = [&](std::uint32_t p, std::uint32_t q) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::int64_t d = m.points[p][i] - m.points[q][i];
      sum += d * d;
    }
    return sum;
  };
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    if (!flat(m, m.faces[f])) continue;
    // Turn the face to (u, v, w) with u-v its longest edge.
    Face t = m.faces[f];
    for (int turn = 0; turn < 3 && (length2(t[0], t[1]) < length2(t[1], t[2]) ||
                                    length2(t[0], t[1]) < length2(t[2], t[0]));
         ++turn)
      t = {t[1], t[2], t[0]};
    const std::uint32_t u = t[0], v = t[1], w = t[2];
    for (std::size_t g = 0; g < m.faces.size(); ++g) {
      Face s = m.faces[g];
      if (g == f) continue;
      for (int turn = 0; turn < 3 && !(s[0] == v && s[1] == u); ++turn) s = {s[1], s[2], s[0]};
      if (s[0] != v || s[1] != u) continue;
      const std::uint32_t d = s[2];
      const Face first{u, d, w}, second{d, v, w};
      const bool joined = std::any_of(m.faces.begin(), m.faces.end(), [&](const Face& e) {
        return std::count(e.begin(), e.end(), d) && std::count(e.begin(), e.end(), w);
      });
      if (d != w && !joined && !flat(m, first) && !flat(m, second)) {
        m.faces[f] = first;
        m.faces[g] = second;
      }
      break;
    }
  }
}

void check_faces(const StoredMesh& m, const char* name) {
  for (const Face& f : m.faces) {
    if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2])
      throw std::runtime_error(std::string("meshes: ") + name +
                               " has a face with a repeated corner");
    if (flat(m, f)) {
      const auto& a = m.points[f[0]];
      const auto& b = m.points[f[1]];
      const auto& c = m.points[f[2]];
      throw std::runtime_error(
          std::string("meshes: ") + name + " has a face of no area at " + std::to_string(a[0]) +
          "," + std::to_string(a[1]) + "," + std::to_string(a[2]) + " " + std::to_string(b[0]) +
          "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + " " + std::to_string(c[0]) +
          "," + std::to_string(c[1]) + "," + std::to_string(c[2]));
    }
  }
  if (signed_volume6(m) <= 0)
    throw std::runtime_error(std::string("meshes: ") + name + " is turned inside out");
}

// The skull as the scene scales it (>> 3), over every angle pair the scene draws with.
void check_large_on_screen(const StoredMesh& m) {
  int left = 32000, right = -32000, top = 32000, bottom = -32000;
  std::string worst;
  for (const auto& [a, b] : projection::large_scene_angles()) {
    const auto rot = projection::rotation_for(a, b);
    for (const auto& p : m.points) {
      const auto s = projection::project_scaled(rot, p);
      const bool outside = s.column < kLeftColumn || s.column > kRightColumn || s.row < kTopRow ||
                           s.row > kBottomRow;
      if (outside && worst.empty())
        worst = " (first: corner " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                std::to_string(p[2]) + " at angles " + std::to_string(a) + "," + std::to_string(b) +
                ")";
      left = std::min<int>(left, s.column);
      right = std::max<int>(right, s.column);
      top = std::min<int>(top, s.row);
      bottom = std::max<int>(bottom, s.row);
    }
  }
  if (!worst.empty())
    throw std::runtime_error("meshes: the skull reaches columns " + std::to_string(left) + ".." +
                             std::to_string(right) + ", rows " + std::to_string(top) + ".." +
                             std::to_string(bottom) + worst);
}

// Writes the low byte first, whatever the byte order of the machine running the generator.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Takes 6 bytes per face and 6 per vertex and writes no counts, so a reader must know them. The
// large mesh fills 14916 + 8682 = 23598 bytes, and the small one begins right there. Twice a
// vertex number is the byte offset of its 16-bit entry within an axis array; the highest, 2 * 1446
// = 2892, fits a word.
void serialise(Bytes& out, const StoredMesh& m) {
  for (const Face& f : m.faces)
    for (std::uint32_t v : f) put16(out, static_cast<std::uint16_t>(2 * v));
  for (std::size_t axis = 0; axis < 3; ++axis)
    for (const auto& p : m.points) put16(out, static_cast<std::uint16_t>(p[axis]));
}

}  // namespace

void generate_meshes(const Context& ctx) {
  const auto skull_desc = parse_skull(ctx.read_text("skull.txt"), "skull.txt");
  const auto body_desc = parse_body(ctx.read_text("small_body.txt"), "small_body.txt");

  const TriMesh body = build_body(body_desc);
  if (body.points.size() != kSmallVertices || body.faces.size() != kSmallFaces)
    throw SourceError("small_body.txt: the body must come to 112 vertices and 220 faces, not " +
                      std::to_string(body.points.size()) + " and " +
                      std::to_string(body.faces.size()));
  const StoredMesh small = to_integer(body, kSmallLo, kSmallHi);
  StoredMesh large = to_integer(build_skull(skull_desc), kLargeLo, kLargeHi);
  flip_flat_faces(large);
  number_skull_faces_for_ties(large);
  // Previews first: they are what shows why a check below fails.
  if (ctx.previews()) write_mesh_previews(ctx.preview_dir, large, small);
  check_faces(large, "LargeMesh");
  check_large_on_screen(large);
  check_faces(small, "SmallMesh");

  Bytes out;
  serialise(out, large);
  serialise(out, small);
  ctx.write_asset("meshes.bin", out);
}

}  // namespace assetgen
