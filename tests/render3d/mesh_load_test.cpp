// Loading the meshes from their embedded bytes, and refusing what would read outside them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/assets.h"
#include "render3d/mesh.h"
#include "render3d/render3d_state.h"

namespace mode13 {
namespace {

// The low byte goes first, so -300, which is 0xFED4 as a 16-bit word, is stored as D4 FE.
void put_word(std::vector<std::uint8_t>& bytes, std::uint16_t w) {
  bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(w >> 8));
}

// Two faces over three vertices, laid out as embedded: faces, then x, y, z.
std::vector<std::uint8_t> two_faces(std::uint16_t last_word) {
  // Six face words and nine coordinate words make 30 bytes, exactly what 3 vertices and 2 faces
  // need. The caller's last_word becomes the third corner of face 1, so one argument decides
  // whether the mesh is valid.
  std::vector<std::uint8_t> bytes;
  // A face word holds twice a vertex index: 4 names vertex 2, and with three vertices only 0, 2
  // and 4 are valid.
  for (const int w : {0, 2, 4, 4, 2, int{last_word}})
    put_word(bytes, static_cast<std::uint16_t>(w));
  for (const int v : {-1, 2, -300, 4, 5, 6, 32767, -32768, 9}) {
    put_word(bytes, static_cast<std::uint16_t>(v));
  }
  return bytes;
}

TEST(LoadMesh, ReadsFacesThenXYZLittleEndian) {
  auto mesh = std::make_unique<Mesh>();
  ASSERT_TRUE(load_mesh(*mesh, two_faces(0), 3, 2));
  // The face array keeps the doubled word as stored; face_vertex halves it, so word 2 gives vertex
  // 1.
  EXPECT_EQ(mesh->faces[3], 4);
  EXPECT_EQ(face_vertex(mesh->faces[4]), 1);
  EXPECT_EQ(mesh->vertex_x[0], -1);
  EXPECT_EQ(mesh->vertex_x[2], -300);
  EXPECT_EQ(mesh->vertex_y[1], 5);
  EXPECT_EQ(mesh->vertex_z[0], 32767);
  EXPECT_EQ(mesh->vertex_z[1], -32768);
}

TEST(LoadMesh, RefusesFacesNamingNoVertexOfTheMeshAndShortData) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> short_bytes = two_faces(0);
  short_bytes.pop_back();
  // Words 6 and 0xFFFE halve to 3 and 32767, both beyond the last vertex, 2. Word 3 is odd, so it
  // is no doubled index, and the short data has 29 of the 30 bytes.
  const Case cases[] = {{"vertex 3 of 3", two_faces(6)},
                        {"far past the arrays", two_faces(0xFFFE)},
                        {"odd word", two_faces(3)},
                        {"a byte short", short_bytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto mesh = std::make_unique<Mesh>();
    // The mark makes the zero expected below prove that a refused load clears earlier contents.
    mesh->vertex_x[0] = 77;
    EXPECT_FALSE(load_mesh(*mesh, c.bytes, 3, 2));
    EXPECT_EQ(mesh->vertex_x[0], 0);  // left empty: draws nothing
    for (const std::uint16_t w : mesh->faces) ASSERT_EQ(w, 0);
  }
}

TEST(LoadRender3dAssets, TheEmbeddedMeshesLoad) {
  const EmbeddedAssets& assets = embedded_assets();
  ASSERT_EQ(assets.meshes.size(), EmbeddedMeshBytes);
  auto state = std::make_unique<Render3dState>();
  EXPECT_TRUE(load_render3d_assets(*state, assets.meshes, assets.tunnel_palette_table));
  EXPECT_TRUE(state->meshes_loaded);
  EXPECT_EQ(state->tunnel_palette.rgb[0], 31);
}

TEST(LoadRender3dAssets, BadMeshBytesLeaveBothMeshesEmpty) {
  std::vector<std::uint8_t> bytes(embedded_assets().meshes.begin(), embedded_assets().meshes.end());
  // The small mesh's first face word names vertex 112 of 112.
  const std::size_t small_at = mesh_bytes(LargeMeshVertices, LargeMeshFaces);
  bytes[small_at] = 224;
  bytes[small_at + 1] = 0;
  auto state = std::make_unique<Render3dState>();
  EXPECT_FALSE(load_render3d_assets(*state, bytes, embedded_assets().tunnel_palette_table));
  EXPECT_FALSE(state->meshes_loaded);
  // The large mesh's own bytes are intact here, so its zeros show that one bad mesh empties both.
  for (const std::int16_t x : state->large_mesh.vertex_x) ASSERT_EQ(x, 0);
  EXPECT_FALSE(load_render3d_assets(*state, std::span(bytes).first(100), {}));
}

}  // namespace
}  // namespace mode13
