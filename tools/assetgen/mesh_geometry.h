#pragma once
// Working geometry for the mesh generator: triangle soups in floating point, the shape
// descriptions they are polygonised from, and the simplifier that brings them to exact counts.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen::mesh {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

using Face = std::array<std::uint32_t, 3>;

// Faces run counter-clockwise seen from outside (right-handed frame).
struct TriMesh {
  std::vector<Vec3> points;
  std::vector<Face> faces;
};

void append(TriMesh& to, const TriMesh& from);

// One primitive of a shape: a signed distance (negative inside) combined into the running
// shape by union, subtraction or intersection, each optionally smooth over `blend` units.
enum class Combine { Add, Cut, Keep };
enum class Primitive { Ellipsoid, Capsule, Box };
struct ShapeStep {
  Combine combine = Combine::Add;
  Primitive primitive = Primitive::Ellipsoid;
  Vec3 a, b;          // ellipsoid: centre, radii; capsule: ends; box: centre, half sizes
  double radius = 0;  // capsule radius, box rounding
  double blend = 0;
  bool mirror = false;  // also the copy mirrored in y
};

// Region whose faces are removed after polygonising: how pieces are opened.
struct OpenRegion {
  Vec3 centre, radii;
  bool mirror = false;
};

struct Piece {
  std::string name;
  double cell = 8;  // grid spacing of the polygoniser
  std::vector<ShapeStep> steps;
  std::vector<OpenRegion> openings;
};

double shape_distance(const Piece& piece, Vec3 p);

// Marching tetrahedra over a grid covering the piece, then its openings cut out and any
// vertex left joining separate fans split off, so the result is a manifold with boundary.
TriMesh polygonise(const Piece& piece);

// Edge-collapse simplification (quadric error) to exactly `vertices` and `faces`. Keeps the
// topology (link condition), so each piece keeps its holes and boundary loops. Throws if the
// counts cannot be reached. With a positive `x_extent_weight`, a collapse also costs that weight
// times the square of the longest stretch along x of the faces it leaves round the merged corner,
// so faces stay short in x where the surface runs along it.
TriMesh simplify_to_counts(const TriMesh& mesh, std::size_t vertices, std::size_t faces,
                           double x_extent_weight = 0);

// Number of connected pieces, by shared vertices.
std::vector<std::uint32_t> face_components(const TriMesh& mesh, std::size_t& count);

}  // namespace assetgen::mesh
