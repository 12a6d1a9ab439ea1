#pragma once
// The two meshes of the show: their descriptions, how they are built, and the integer form
// they are stored in.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mesh_geometry.h"

namespace assetgen::mesh {

struct SkullDescription {
  std::vector<Piece> pieces;  // everything but the eyeballs
  Vec3 eye_centre;            // the first eyeball; the second is its mirror in y
  double eye_radius = 0;
  Vec3 patch_point;  // the red patch grows around the face nearest this point
  // The scene sorts the faces once, by how far forward (x) they lie, so a face running a long
  // way along x is placed by its middle and lands wrong at its ends when the skull turns: the
  // simplifier's price for that stretch (0: none).
  double x_extent_weight = 0;
};

struct BodyDescription {
  int sides = 0;
  std::vector<std::array<double, 2>> rings;  // position 0..1 along the body, radius
  double length = 0, bend = 0, flatten = 1;
};

// `file` names the description in error messages.
SkullDescription parse_skull(const std::string& text, const std::string& file);
BodyDescription parse_body(const std::string& text, const std::string& file);

// A dome facing +x: a fan of `pupil` faces round the front pole, then two rings of iris.
TriMesh build_eyeball(Vec3 centre, double radius);
TriMesh build_body(const BodyDescription& body);

struct StoredMesh {
  std::vector<std::array<std::int16_t, 3>> points;
  std::vector<Face> faces;
};

// Maps each axis of the mesh's bounding box exactly onto [lo, hi] and rounds.
StoredMesh to_integer(const TriMesh& mesh, std::array<int, 3> lo, std::array<int, 3> hi);

// Six times the signed volume, exact.
std::int64_t signed_volume6(const StoredMesh& mesh);

// Orthographic, flat-shaded renders of a mesh at several angles, and the large mesh as its
// scene shows it (scaled, depth-shaded in its colour bands, painter's order found at (0, 0)).
void write_mesh_previews(const std::filesystem::path& dir, const StoredMesh& large,
                         const StoredMesh& small);

}  // namespace assetgen::mesh
