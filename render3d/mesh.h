#pragma once
// The meshes and the per-vertex results of one frame's transform.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mode13 {

// Work arrays are sized for the larger mesh; the transform's arrays have a little room to spare.
constexpr std::uint16_t MaxVertices = 1500;
constexpr std::uint16_t MaxFaces = 2486;

constexpr std::uint16_t LargeMeshVertices = 1447;
constexpr std::uint16_t LargeMeshFaces = 2486;
constexpr std::uint16_t SmallMeshVertices = 112;
constexpr std::uint16_t SmallMeshFaces = 220;

// Bytes of one mesh as embedded: its face words, then its x, y and z arrays, all 16-bit LE.
constexpr std::size_t mesh_bytes(std::uint16_t vertices, std::uint16_t faces) {
  return 6u * faces + 6u * vertices;
}
constexpr std::size_t EmbeddedMeshBytes =
    mesh_bytes(LargeMeshVertices, LargeMeshFaces) + mesh_bytes(SmallMeshVertices, SmallMeshFaces);

// A vertex list and a face list. The counts are not part of a mesh: the scene that draws it sets
// the current counts. Each face word holds twice the vertex index (the byte offset into a
// coordinate array, as the data is laid out); loading guarantees every word names a vertex of the
// mesh.
struct Mesh {
  std::array<std::int16_t, MaxVertices> vertex_x{};
  std::array<std::int16_t, MaxVertices> vertex_y{};
  std::array<std::int16_t, MaxVertices> vertex_z{};
  std::array<std::uint16_t, 3 * MaxFaces> faces{};
};

// The vertex a face word names.
constexpr std::uint16_t face_vertex(std::uint16_t word) {
  return static_cast<std::uint16_t>(word >> 1);
}

// Rewritten every frame for the current mesh.
struct ProjectedVertices {
  std::array<std::int16_t, MaxVertices> screen_x{};  // 160 + rotated u
  std::array<std::int16_t, MaxVertices> screen_y{};  // 100 - rotated v: rows grow downward
  std::array<std::int16_t, MaxVertices> depth{};     // rotated w: larger is farther
  std::array<std::int16_t, MaxVertices> shade{};     // 1 nearest .. k + 1 farthest
};

// Two 8-bit angles; the uint8_t keeps them masked to 0..255 after every change.
struct RotationAngles {
  std::uint8_t angle_a = 0;
  std::uint8_t angle_b = 0;
};

// Inclusive bounds of the area a frame touched; may reach past the frame, so users clamp it.
struct DirtyBox {
  std::int16_t left = 0;
  std::int16_t right = 0;
  std::int16_t top = 0;
  std::int16_t bottom = 0;
};

// Fills `mesh` from `bytes` laid out as above. A mesh whose bytes are too few, or whose face words
// name a vertex past `vertex_count` (or are odd), would make the fillers read outside the vertex
// arrays; it is refused: the mesh is left all zero, which draws nothing, and false is returned.
bool load_mesh(Mesh& mesh, std::span<const std::uint8_t> bytes, std::uint16_t vertex_count,
               std::uint16_t face_count);

}  // namespace mode13
