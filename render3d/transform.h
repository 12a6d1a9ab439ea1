#pragma once
// Turning the current mesh by two 8-bit angles in 16-bit fixed point, projecting it onto the frame,
// shading its vertices by depth and boxing the area it covers.
#include <cstdint>

#include "render3d/mesh.h"

namespace mode13 {

// The per-call constants of the transform: sines and cosines of both angles, and the four products
// of two sines, taken from the table at the sum and difference angles and halved (no multiplies).
struct RotationConstants {
  std::int16_t s_a = 0, c_a = 0, s_b = 0, c_b = 0;
  std::int16_t m1 = 0;  // about 127 cos a sin b
  std::int16_t m2 = 0;  // about 127 sin a sin b
  std::int16_t m3 = 0;  // about 127 cos a cos b
  std::int16_t m4 = 0;  // about 127 sin a cos b
};

RotationConstants rotation_constants(const RotationAngles& angles);

// Writes screen_x, screen_y and depth of the first `vertex_count` vertices.
void rotate_and_project(const Mesh& mesh, std::uint16_t vertex_count, const RotationAngles& angles,
                        ProjectedVertices& projected);

// Maps this frame's depth range onto shades 1 (nearest) .. k + 1 (farthest). When every vertex
// lies at one depth there is no range to stretch: all get shade 1.
void shade_from_depth(ProjectedVertices& projected, std::uint16_t vertex_count, std::uint16_t k);

// The bounds of all projected points, widened by 8 on every side so that the box also covers where
// the mesh stood a frame earlier.
void compute_dirty_box(const ProjectedVertices& projected, std::uint16_t vertex_count,
                       DirtyBox& box);

}  // namespace mode13
