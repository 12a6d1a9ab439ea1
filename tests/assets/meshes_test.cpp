// The embedded meshes: layout, exact ranges, face groups, winding, closure, and where the skull
// lands on screen over every angle its scene turns it through.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/assets.h"
#include "tools/assetgen/mesh_projection.h"

namespace {

namespace proj = assetgen::projection;

struct Mesh {
  std::vector<std::array<std::uint16_t, 3>> faces;  // vertex indices (stored doubled)
  std::vector<std::array<std::int16_t, 3>> points;
};

// Low byte first: bytes 34 12 (hex) give 0x1234. The caller keeps offset + 1 inside `bytes`.
std::uint16_t word_at(mode13::ConstBytes bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Reads one mesh at `offset` and moves the offset past it.
Mesh read_mesh(mode13::ConstBytes bytes, std::size_t& offset, std::size_t vertices,
               std::size_t faces) {
  Mesh m;
  for (std::size_t f = 0; f < faces; ++f) {
    std::array<std::uint16_t, 3> face{};
    for (auto& v : face) {
      const std::uint16_t word = word_at(bytes, offset);
      offset += 2;
      // Stored words are byte offsets into an array of 16-bit values, twice the vertex index, so
      // an odd one would point into the middle of a value.
      EXPECT_EQ(word % 2, 0) << "face " << f << " holds an odd byte offset";
      EXPECT_LT(word / 2, vertices) << "face " << f;
      // A bad index has been reported by now; clamping it to the last vertex lets later code index
      // `points` without leaving the array. With 1447 vertices, word 2894 means index 1447, which
      // fails above and becomes 1446.
      v = static_cast<std::uint16_t>(std::min<std::size_t>(word / 2, vertices - 1));
    }
    m.faces.push_back(face);
  }
  m.points.resize(vertices);
  // Coordinates are stored axis by axis: every x, then every y, then every z.
  for (std::size_t axis = 0; axis < 3; ++axis)
    for (std::size_t v = 0; v < vertices; ++v, offset += 2)
      m.points[v][axis] = static_cast<std::int16_t>(word_at(bytes, offset));
  return m;
}

class Meshes : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bytes = mode13::embedded_assets().meshes;
    // Faces and vertices take 6 bytes each: (2486 + 220 + 1447 + 112) x 6 = 25590. The check has
    // to be fatal and come first, since read_mesh does not compare its offset with the size.
    ASSERT_EQ(bytes.size(), 25590u);
    std::size_t offset = 0;
    large = read_mesh(bytes, offset, 1447, 2486);
    small = read_mesh(bytes, offset, 112, 220);
    ASSERT_EQ(offset, bytes.size());
  }
  Mesh large, small;
};

// Adds up a · (b × c) over the faces, six times the signed volume of the tetrahedron each face
// forms with the origin. On a closed mesh the sum is positive when the faces are wound outwards.
// 64-bit products keep the cubes of 16-bit coordinates from overflowing.
std::int64_t signed_volume6(const Mesh& m) {
  std::int64_t sum = 0;
  for (const auto& f : m.faces) {
    const auto& a = m.points[f[0]];
    const auto& b = m.points[f[1]];
    const auto& c = m.points[f[2]];
    sum += std::int64_t{a[0]} * (std::int64_t{b[1]} * c[2] - std::int64_t{b[2]} * c[1]) -
           std::int64_t{a[1]} * (std::int64_t{b[0]} * c[2] - std::int64_t{b[2]} * c[0]) +
           std::int64_t{a[2]} * (std::int64_t{b[0]} * c[1] - std::int64_t{b[1]} * c[0]);
  }
  return sum;
}

// Connected pieces by shared vertices; returns the piece of every vertex.
std::vector<std::size_t> vertex_pieces(const Mesh& m) {
  // Union-find: each vertex starts as its own root, and every face joins the roots of its three
  // corners.
  std::vector<std::size_t> parent(m.points.size());
  std::iota(parent.begin(), parent.end(), 0u);
  // Each step also points v at its grandparent, which shortens the path for later searches.
  auto find = [&](std::size_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (const auto& f : m.faces) {
    parent[find(f[1])] = find(f[0]);
    parent[find(f[2])] = find(f[0]);
  }
  std::vector<std::size_t> piece(m.points.size());
  // A piece is named by its root's vertex index, so the names are not consecutive and only serve
  // to tell pieces apart.
  for (std::size_t v = 0; v < piece.size(); ++v) piece[v] = find(v);
  return piece;
}

TEST_F(Meshes, CoordinatesSpanExactlyTheirRanges) {
  struct Case {
    const char* name;
    const Mesh* mesh;
    std::array<int, 3> lo, hi;
  };
  const Case cases[] = {{"LargeMesh", &large, {-236, -162, -351}, {306, 294, 343}},
                        {"SmallMesh", &small, {-28, -99, -105}, {28, 123, 29}}};
  for (const Case& c : cases)
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // Starting from the opposite ends of the 16-bit range lets the first vertex set both bounds.
      int lo = 32767, hi = -32768;
      for (const auto& p : c.mesh->points)
        lo = std::min<int>(lo, p[axis]), hi = std::max<int>(hi, p[axis]);
      EXPECT_EQ(lo, c.lo[axis]) << c.name << " axis " << axis;
      EXPECT_EQ(hi, c.hi[axis]) << c.name << " axis " << axis;
    }
}

TEST_F(Meshes, EveryVertexUsedAndNoFaceDegenerate) {
  for (const Mesh* m : {&large, &small}) {
    std::vector<bool> used(m->points.size(), false);
    for (const auto& f : m->faces) {
      for (auto v : f) used[v] = true;
      ASSERT_TRUE(f[0] != f[1] && f[1] != f[2] && f[0] != f[2]);
      const auto& a = m->points[f[0]];
      const auto& b = m->points[f[1]];
      const auto& c = m->points[f[2]];
      const std::int64_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const std::int64_t w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      // The cross product of two sides is zero when the corners lie on one line, which three
      // different indices alone do not rule out.
      const std::int64_t n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                 u[0] * w[1] - u[1] * w[0]};
      EXPECT_TRUE(n[0] != 0 || n[1] != 0 || n[2] != 0) << "a face has no area";
    }
    // A vertex that no face names would never be drawn, yet it would still count in the range test
    // above.
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
  }
}

TEST_F(Meshes, BothAreWoundOutwards) {
  // The large mesh has open edges, so its sum is not an exact volume and only the sign is checked.
  // It is also a verdict on the mesh as a whole: a single reversed face need not change it.
  EXPECT_GT(signed_volume6(large), 0);
  EXPECT_GT(signed_volume6(small), 0);
}

TEST_F(Meshes, SmallMeshIsOneClosedSurfaceOfGenusZero) {
  // Counts each edge in the direction its face walks it. On a closed, consistently wound surface
  // the two faces at an edge walk it in opposite directions, so a-b and b-a each occur once.
  std::map<std::pair<int, int>, int> directed;
  for (const auto& f : small.faces)
    for (int e = 0; e < 3; ++e)
      ++directed[{f[static_cast<std::size_t>(e)], f[static_cast<std::size_t>((e + 1) % 3)]}];
  std::set<std::pair<int, int>> edges;
  for (const auto& [edge, n] : directed) {
    EXPECT_EQ(n, 1) << "edge " << edge.first << "-" << edge.second << " runs the same way twice";
    EXPECT_EQ(directed.count({edge.second, edge.first}), 1u)
        << "edge " << edge.first << "-" << edge.second << " has no face running back along it";
    // Ordering the ends makes both directions one entry.
    edges.insert({std::min(edge.first, edge.second), std::max(edge.first, edge.second)});
  }
  // Euler's formula: 112 vertices - 330 edges + 220 faces = 2, the value for a sphere.
  EXPECT_EQ(edges.size(), 330u);
  const auto piece = vertex_pieces(small);
  // Needed beside the edge count, because a sphere and a torus apart from each other also add up
  // to 2.
  EXPECT_EQ(std::set<std::size_t>(piece.begin(), piece.end()).size(), 1u);
}

TEST_F(Meshes, EyeballsAreSeparatePiecesAndThePatchSitsOnTheLargestPiece) {
  const auto piece = vertex_pieces(large);
  // Gathers the pieces touched by faces `first` to `last`, both included.
  auto pieces_of = [&](std::size_t first, std::size_t last) {
    std::set<std::size_t> s;
    for (std::size_t f = first; f <= last; ++f)
      for (auto v : large.faces[f]) s.insert(piece[v]);
    return s;
  };
  const auto first_eye = pieces_of(0, 49), second_eye = pieces_of(1666, 1715);
  // Fatal, because the code below takes *begin() to stand for the whole eyeball.
  ASSERT_EQ(first_eye.size(), 1u) << "the first eyeball is one piece";
  ASSERT_EQ(second_eye.size(), 1u) << "the second eyeball is one piece";
  EXPECT_NE(*first_eye.begin(), *second_eye.begin());
  // No face outside an eyeball's range touches it.
  for (std::size_t f = 0; f < large.faces.size(); ++f) {
    const bool in_eye = f < 50 || (f >= 1666 && f < 1716);
    if (in_eye) continue;
    // One corner is enough, as vertex_pieces puts all three corners of a face in the same piece.
    const auto p = piece[large.faces[f][0]];
    EXPECT_TRUE(p != *first_eye.begin() && p != *second_eye.begin()) << "face " << f;
  }
  std::map<std::size_t, std::size_t> faces_per_piece;
  for (const auto& f : large.faces) ++faces_per_piece[piece[f[0]]];
  EXPECT_GE(faces_per_piece.size(), 5u) << "the skull is made of several pieces";
  const auto largest =
      std::max_element(faces_per_piece.begin(), faces_per_piece.end(), [](auto& a, auto& b) {
        return a.second < b.second;
      })->first;
  EXPECT_EQ(pieces_of(1654, 1665), std::set<std::size_t>{largest});
  // The skull is open in places: some edges belong to one face only.
  std::map<std::pair<int, int>, int> uses;
  // The eyeballs' faces are left out, so an open edge found here belongs to the skull itself.
  for (std::size_t f = 50; f < large.faces.size(); ++f) {
    if (f >= 1666 && f < 1716) continue;
    for (int e = 0; e < 3; ++e) {
      const int a = large.faces[f][static_cast<std::size_t>(e)],
                b = large.faces[f][static_cast<std::size_t>((e + 1) % 3)];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  EXPECT_GT(std::count_if(uses.begin(), uses.end(), [](auto& u) { return u.second == 1; }), 0);
  // Three or more faces on one edge would make the surface branch there.
  EXPECT_EQ(std::count_if(uses.begin(), uses.end(), [](auto& u) { return u.second > 2; }), 0);
}

// The exact transform these checks run on, against worked figures.
TEST(MeshProjection, MatchesWorkedPointsAndSceneAngles) {
  struct Case {
    int a, b;
    std::int16_t x, y, z;
    int column, row, depth;
  };
  const Case cases[] = {{0, 0, 10, 20, 30, 199, 41, -23},
                        {32, 16, 10, 20, 30, 172, 63, -64},
                        {32, 16, -40, 5, -7, 224, 92, 49}};
  for (const Case& c : cases) {
    const auto s = proj::project(proj::rotation_for(c.a, c.b), c.x, c.y, c.z);
    EXPECT_EQ(s.column, c.column);
    EXPECT_EQ(s.row, c.row);
    EXPECT_EQ(s.depth, c.depth);
  }
  const auto r = proj::rotation_for(32, 16);
  // Comparing the rotation's terms as one array prints all eight together when one differs, and
  // tells a wrong rotation from a wrong projection.
  EXPECT_EQ((std::array<int, 8>{r.sA, r.cA, r.sB, r.cB, r.m1, r.m2, r.m3, r.m4}),
            (std::array<int, 8>{92, 87, 52, 116, 38, 36, 80, 85}));
  const auto angles = proj::large_scene_angles();
  EXPECT_EQ(angles[0].a, 0);
  EXPECT_EQ(angles[1].a, 21);  // the frame with c = 299
  EXPECT_EQ(angles[1].b, 233);
  EXPECT_EQ(angles[300].a, 7);  // left for the small-mesh scene
  EXPECT_EQ(angles[300].b, 250);
}

TEST_F(Meshes, ScaledSkullStaysInsideTheDrawnAreaAtEverySceneAngle) {
  // The starting bounds lie far outside the screen on the wrong side, so the first point replaces
  // them.
  int left = 32000, right = -32000, top = 32000, bottom = -32000;
  for (const auto& [a, b] : proj::large_scene_angles()) {
    const auto rot = proj::rotation_for(a, b);
    for (const auto& p : large.points) {
      // Every vertex is projected at every angle, so the limits below hold for the whole scene and
      // not just for sampled frames.
      const auto s = proj::project_scaled(rot, p);
      left = std::min<int>(left, s.column), right = std::max<int>(right, s.column);
      top = std::min<int>(top, s.row), bottom = std::max<int>(bottom, s.row);
    }
  }
  EXPECT_GE(left, 60);
  EXPECT_LE(right, 260);
  EXPECT_GE(top, 8);
  EXPECT_LE(bottom, 198);
}

TEST_F(Meshes, ScaledSmallMeshStaysOnScreenWhileItTurns) {
  int left = 32000, right = -32000, top = 32000, bottom = -32000;
  for (int frame = 0; frame < 850; ++frame) {
    // Frame 0 uses 7 and 250, the angles the large scene leaves in its entry 300. They are passed
    // on unwrapped and reach 1705 and 1948 at frame 849, so rotation_for has to take values above
    // 255.
    const auto rot = proj::rotation_for(7 + 2 * frame, 250 + 2 * frame);
    for (const auto& p : small.points) {
      // Integer division drops the fraction towards zero, so 28 and -28 become 9 and -9 and the
      // mesh shrinks evenly about its origin.
      const auto s =
          proj::project(rot, static_cast<std::int16_t>(p[0] / 3),
                        static_cast<std::int16_t>(p[1] / 3), static_cast<std::int16_t>(p[2] / 3));
      left = std::min<int>(left, s.column), right = std::max<int>(right, s.column);
      top = std::min<int>(top, s.row), bottom = std::max<int>(bottom, s.row);
    }
  }
  EXPECT_GE(left, 0);
  EXPECT_LE(right, 319);
  EXPECT_GE(top, 1);
  EXPECT_LE(bottom, 199);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the search in the test below then reports.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A broken mesh description stops the generator with a message naming the file and line.
TEST(MeshDescriptions, BadSourcesAreReportedWithFileAndLine) {
  struct Case {
    const char* file;
    const char* find;
    const char* replace;
    const char* message;
    // False where the error is about the file's total and belongs to no single line, so the
    // message names only the file.
    bool has_line;
  };
  // Each case replaces one piece of a good source. The last adds a ring, so the body no longer
  // comes to its required vertex and face counts.
  const Case cases[] = {
      {"skull.txt", "piece cranium 11", "piece cranium 0", "the grid cell must be at least 1",
       true},
      {"skull.txt", "cut ellipsoid   290 100 45", "cut ellipsoid   290 1OO 45",
       "'1OO' is not a number", true},
      {"skull.txt", "eye     220", "eyes    220", "unknown statement 'eyes'", true},
      {"skull.txt", "add capsule     282 0 92      300 0 22   16",
       "add capsule     282 0 92      300 0 22", "'blend' is not a number", true},
      {"skull.txt", "short-in-x 40", "short-in-x -40", "the weight must not be negative", true},
      {"small_body.txt", "ring 0.93", "ring 0.97 0.05\nring 0.93",
       "must come to 112 vertices and 220 faces", false},
  };
  const fs::path source = fs::path(MODE13_SOURCE_DIR) / "tools/assetgen/data";
  const fs::path work = fs::path(MODE13_BINARY_DIR) / "assetgen-bad-meshes";
  for (const Case& c : cases) {
    // Starting from an empty folder keeps one case's edit, or an output file, from reaching the
    // next.
    fs::remove_all(work);
    fs::create_directories(work / "data");
    for (const auto& entry : fs::directory_iterator(source))
      fs::copy(entry.path(), work / "data" / entry.path().filename());
    std::string text = read_file(work / "data" / c.file);
    const auto at = text.find(c.find);
    // Without this, a reworded source would leave nothing to break and the case would test
    // nothing.
    ASSERT_NE(at, std::string::npos) << c.file << " no longer holds " << c.find;
    // Lines count from 1: the newlines before the match, plus one. This is taken before the
    // replacement, which can add lines of its own.
    const int line = 1 + static_cast<int>(std::count(
                             text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    text.replace(at, std::string(c.find).size(), c.replace);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // generator starts.
    std::ofstream(work / "data" / c.file, std::ios::binary) << text;

    // popen captures standard output only, so 2>&1 is needed to bring the error messages along.
    const std::string cmd = std::string(ASSETGEN_EXE) + " --only meshes --data " +
                            (work / "data").string() + " --out " + (work / "out").string() +
                            " 2>&1";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose gives the wait status, which is also nonzero when a signal ended the generator; the
    // message checks below tell a proper report from a crash.
    EXPECT_NE(pclose(pipe), 0) << c.replace;
    // The closing colon makes the number match whole: "skull.txt:12:" is not found in
    // "skull.txt:120:".
    const std::string where =
        std::string(c.file) + (c.has_line ? ":" + std::to_string(line) + ":" : ":");
    EXPECT_NE(output.find(where), std::string::npos) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // A failed run must not leave a mesh file that a later build step could pick up.
    EXPECT_FALSE(fs::exists(work / "out" / "meshes.bin"));
  }
}

}  // namespace
