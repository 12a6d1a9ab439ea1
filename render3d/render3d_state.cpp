/*
 * Fills the tunnel palette and both meshes, keeping the meshes only if both load.
 */
#include "render3d/render3d_state.h"

namespace mode13 {

bool load_render3d_assets(Render3dState& state, std::span<const std::uint8_t> meshes,
                          std::span<const std::uint8_t> tunnel_palette_table) {
  state.tunnel_palette = tunnel_palette_table_from(tunnel_palette_table);
  constexpr std::size_t large_bytes = mesh_bytes(LargeMeshVertices, LargeMeshFaces);
  // The size check comes first because the split needs at least 23598 bytes to cut at.
  const bool ok =
      meshes.size() >= EmbeddedMeshBytes &&
      load_mesh(state.large_mesh, meshes.first(large_bytes), LargeMeshVertices, LargeMeshFaces) &&
      load_mesh(state.small_mesh, meshes.subspan(large_bytes), SmallMeshVertices, SmallMeshFaces);
  if (!ok) {
    // A refused small mesh leaves the large one loaded, so both are cleared.
    state.large_mesh = Mesh{};
    state.small_mesh = Mesh{};
  }
  state.meshes_loaded = ok;
  return ok;
}

}  // namespace mode13
