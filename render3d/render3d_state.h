#pragma once
// Everything the 3D scenes keep: the current mesh's counts, both meshes (copies of the embedded
// ones, scaled in place by their scenes), the work arrays and the scenes' variables.
#include <cstdint>
#include <span>

#include "render3d/depth_order.h"
#include "render3d/gouraud.h"
#include "render3d/mesh.h"
#include "render3d/triangle_setup.h"
#include "render3d/tunnel.h"

namespace mode13 {

struct Render3dState {
  // The current mesh's counts; each scene sets them on entry.
  std::uint16_t vertex_count = SmallMeshVertices;
  std::uint16_t face_count = SmallMeshFaces;
  Mesh large_mesh;
  Mesh small_mesh;
  bool meshes_loaded = false;
  ProjectedVertices projected;
  FaceKeys face_keys;
  FaceOrder face_order;  // the identity at start
  TriangleSetup triangle;
  FrameCoverage coverage;  // the large mesh's pixels taken so far in the frame being drawn
  std::int16_t row = 0;
  RotationAngles angles;  // carried from the large-mesh scene into the small-mesh scene
  DirtyBox dirty_box;
  std::uint16_t scene_counter = 0;  // SceneCounter: the current 3D scene's frame countdown
  std::uint8_t tunnel_phase = 0;    // 0..127
  bool faces_hidden = false;        // the eyeballs are gone
  TunnelPaletteTable tunnel_palette;
};

// Loads both meshes from the embedded mesh bytes (the large mesh, then the small one) and the
// tunnel's palette table. Returns false when the mesh bytes are refused; both meshes then stay
// empty and the scenes run their full length drawing no mesh.
bool load_render3d_assets(Render3dState& state, std::span<const std::uint8_t> meshes,
                          std::span<const std::uint8_t> tunnel_palette_table);

}  // namespace mode13
