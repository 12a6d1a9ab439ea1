#pragma once
// The skull swaying over the tunnel for 300 frames; only the box around it is redrawn each frame.
#include <cstdint>

#include "display/frame_buffers.h"
#include "platform/vga.h"
#include "render3d/render3d_state.h"

namespace mode13 {

constexpr std::uint16_t LargeMeshSceneFrames = 300;
// The frame in which the eyeballs are taken away; they are gone from the next frame on.
constexpr std::uint16_t LargeMeshHideFacesAt = 100;

// Entries 0..128: four bands of 32 shades (cyan, yellow, red, grey), darker with depth.
void set_large_mesh_palette(Vga& vga);

// The band offset added to the vertex shades of face f.
constexpr std::int16_t large_mesh_band_offset(std::uint16_t face) {
  if (face < 10) return 96;    // first eyeball: pupil
  if (face < 50) return 32;    // first eyeball: iris
  if (face < 1654) return 0;   // skull
  if (face < 1666) return 64;  // the small patch
  if (face < 1676) return 96;  // second eyeball: pupil
  if (face < 1716) return 32;  // second eyeball: iris
  return 0;                    // skull
}
// Whether face f is one of the eyeballs' (or the last face of the red patch) that faces_hidden
// removes.
constexpr bool large_mesh_face_hideable(std::uint16_t face) {
  // The second range starts one face early, taking the patch's last face with the eyeball.
  return face < 50 || (face >= 1665 && face < 1716);
}

// The scene's scaling of its mesh on entry, in place: every coordinate shifted right by 3.
void scale_large_mesh(Mesh& mesh, std::uint16_t vertex_count);

// The angles for the frame after the one with SceneCounter c.
RotationAngles large_mesh_angles(std::uint16_t c);

// BackdropBuffer into BackBuffer, and BackBuffer onto the screen, over the box as far as it lies
// in the frame: rows top..bottom, and ((right - left) div 4) + 1 four-byte words from left on.
void restore_dirty_box(const DirtyBox& box, FrameBuffers& buffers);
void present_dirty_box(const DirtyBox& box, const FrameBuffers& buffers, Vga& vga);

// The faces in FaceOrder from the last entry to the first, unculled.
void draw_large_mesh(Render3dState& state, Frame& target);

// One frame's drawing, up to the retrace: the previous box restored, the mesh turned, shaded and
// drawn at the current angles, and the new box found.
void draw_large_mesh_frame(Render3dState& state, FrameBuffers& buffers);

void large_mesh_scene(Render3dState& state, FrameBuffers& buffers, Vga& vga);

}  // namespace mode13
