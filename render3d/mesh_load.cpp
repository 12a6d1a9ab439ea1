/*
 * Turns one mesh's embedded bytes into a Mesh, checking each face word before the coordinates are
 * read, so that a mesh is either loaded whole or left zeroed.
 */
#include "render3d/mesh.h"

namespace mode13 {

namespace {

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

bool load_mesh(Mesh& mesh, std::span<const std::uint8_t> bytes, std::uint16_t vertex_count,
               std::uint16_t face_count) {
  mesh = Mesh{};
  if (vertex_count > MaxVertices || face_count > MaxFaces) return false;
  if (bytes.size() < mesh_bytes(vertex_count, face_count)) return false;
  const std::size_t words = 3u * face_count;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint16_t w = word_at(bytes, 2 * i);
    if ((w & 1) != 0 || face_vertex(w) >= vertex_count) {
      // Words before this one are already stored, so the mesh is cleared again.
      mesh = Mesh{};
      return false;
    }
    mesh.faces[i] = w;
  }
  // For the small mesh, 220 faces are 660 words, so x starts at byte 1320, y at 1544 and z at
  // 1768.
  const std::size_t x_at = 2 * words;
  const std::size_t y_at = x_at + 2u * vertex_count;
  const std::size_t z_at = y_at + 2u * vertex_count;
  for (std::size_t v = 0; v < vertex_count; ++v) {
    mesh.vertex_x[v] = static_cast<std::int16_t>(word_at(bytes, x_at + 2 * v));
    mesh.vertex_y[v] = static_cast<std::int16_t>(word_at(bytes, y_at + 2 * v));
    mesh.vertex_z[v] = static_cast<std::int16_t>(word_at(bytes, z_at + 2 * v));
  }
  return true;
}

}  // namespace mode13
