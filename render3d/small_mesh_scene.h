#pragma once
// The last scene: the small mesh turning in banded light, fading in, gliding off the top, and the
// background ramped down to black.
#include <cstdint>
#include <optional>

#include "display/frame_buffers.h"
#include "platform/vga.h"
#include "render3d/render3d_state.h"

namespace mode13 {

constexpr std::uint16_t SmallMeshSceneFrames = 850;
constexpr int SmallMeshClosingRetraces = 216;  // 54 ramp steps of four retraces

// Makes the small mesh current and its face order the identity again.
void prepare_small_mesh(Render3dState& state);

// The scene's scaling of its mesh on entry, in place: every coordinate divided by 3, truncating.
void scale_small_mesh(Mesh& mesh, std::uint16_t vertex_count);

// All 256 entries: brightness falls and rises twice over the shades; 0, 254 and 255 the background.
void set_small_mesh_palette(Vga& vga);

// Every component v of entries 0..255, as the palette stands, becomes (v x f) div 256.
void fade_palette_in(Vga& vga, std::uint8_t f);

// The fade factor of the frame with SceneCounter c; none once the palette is at full strength.
std::optional<std::uint8_t> small_mesh_fade_factor(std::uint16_t c);

// How many rows the mesh is lifted in the frame with SceneCounter c.
std::int16_t small_mesh_glide(std::uint16_t c);

// The faces in FaceOrder from the last entry to the first, culled.
void draw_small_mesh(Render3dState& state, Frame& target);

// One frame's drawing for SceneCounter c, up to the retrace: cleared, turned, lifted, shaded,
// sorted and drawn at the current angles.
void draw_small_mesh_frame(Render3dState& state, FrameBuffers& buffers, std::uint16_t c);

void small_mesh_scene(Render3dState& state, FrameBuffers& buffers, Vga& vga);

}  // namespace mode13
