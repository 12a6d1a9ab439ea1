/*
 * Runs the small mesh's scene as a countdown in scene_counter, from which the fade-in and the
 * final lift are both worked out. Each frame is projected, shaded, sorted and drawn into the back
 * buffer, then waits for the retrace before palette and picture go out. The angles live in
 * Render3dState, so the first frame starts at whatever angles the state already holds. The scene
 * sets the counts itself but leaves resetting the face order to prepare_small_mesh.
 */
#include "render3d/small_mesh_scene.h"

#include <algorithm>
#include <array>

#include "display/palette.h"
#include "render3d/gouraud.h"
#include "render3d/transform.h"

namespace mode13 {

namespace {

constexpr std::uint8_t BackgroundRed = 38, BackgroundGreen = 16, BackgroundBlue = 38;

// Steps entry 0 through 54 colours: 22 take red and blue from 38 to 17 with green at 16, 16 take
// red from 16 to 1, and 16 take green and blue from 15 to 0.
void closing_ramps(Vga& vga) {
  const auto step = [&vga](std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    wait_frames(vga, 4);
    set_palette_entry(vga, 0, red, green, blue);
  };
  for (int n = 22; n >= 1; --n) {
    step(static_cast<std::uint8_t>(16 + n), 16, static_cast<std::uint8_t>(16 + n));
  }
  for (int n = 16; n >= 1; --n) step(static_cast<std::uint8_t>(n), 16, 16);
  for (int n = 16; n >= 1; --n) {
    step(0, static_cast<std::uint8_t>(n - 1), static_cast<std::uint8_t>(n - 1));
  }
}

}  // namespace

// Works on the stored mesh, so a second call shrinks it again: 90 becomes 30, then 10.
void scale_small_mesh(Mesh& mesh, std::uint16_t vertex_count) {
  for (std::uint16_t i = 0; i < std::min(vertex_count, MaxVertices); ++i) {
    mesh.vertex_x[i] = static_cast<std::int16_t>(mesh.vertex_x[i] / 3);
    mesh.vertex_y[i] = static_cast<std::int16_t>(mesh.vertex_y[i] / 3);
    mesh.vertex_z[i] = static_cast<std::int16_t>(mesh.vertex_z[i] / 3);
  }
}

void prepare_small_mesh(Render3dState& state) {
  state.vertex_count = SmallMeshVertices;
  state.face_count = SmallMeshFaces;
  // One entry past the faces, as the show always has; it is never read.
  reset_face_order(state.face_order, SmallMeshFaces + 1);
}

void set_small_mesh_palette(Vga& vga) {
  std::array<std::uint8_t, 768> rgb{};
  for (int c = 0; c < 64; ++c) {
    // Falling runs from 39 to 24 and rising from 24 to 39, so neighbouring quarters meet at equal
    // green and blue.
    const auto falling = static_cast<std::uint8_t>(24 + (63 - c) / 4);
    const auto rising = static_cast<std::uint8_t>(24 + c / 4);
    const std::array<std::array<std::uint8_t, 2>, 4> quarters = {
        {{57, falling}, {55, rising}, {55, falling}, {55, rising}}};
    for (int q = 0; q < 4; ++q) {
      const std::size_t at = 3u * static_cast<std::size_t>(64 * q + c);
      rgb[at] = quarters[q][0];
      rgb[at + 1] = rgb[at + 2] = quarters[q][1];
    }
  }
  write_palette_entries(vga, 0, 256, rgb.data());
  set_palette_entry(vga, 0, BackgroundRed, BackgroundGreen, BackgroundBlue);
  const std::uint8_t text_entries[6] = {BackgroundRed, BackgroundGreen, BackgroundBlue,
                                        BackgroundRed, BackgroundGreen, BackgroundBlue};
  write_palette_entries(vga, 254, 2, text_entries);
}

void fade_palette_in(Vga& vga, std::uint8_t f) {
  std::array<std::uint8_t, 768> rgb{};
  read_palette_entries(vga, 0, 256, rgb.data());
  for (std::uint8_t& v : rgb) v = static_cast<std::uint8_t>(v * f / 256);
  write_palette_entries(vga, 0, 256, rgb.data());
}

std::optional<std::uint8_t> small_mesh_fade_factor(std::uint16_t c) {
  // c counts down from 850: the factor is 0 there and 255 at 339, the last that fits the byte; at
  // 338 it would be 256, which is full strength.
  if (c <= 338) return std::nullopt;
  return static_cast<std::uint8_t>((SmallMeshSceneFrames - c) / 2);
}

std::int16_t small_mesh_glide(std::uint16_t c) {
  // 79 gives 2 rows and 1 gives 158, two more each frame.
  return c < 80 ? static_cast<std::int16_t>(2 * (80 - c)) : std::int16_t{0};
}

void draw_small_mesh(Render3dState& state, Frame& target) {
  const ProjectedVertices& p = state.projected;
  TriangleSetup& t = state.triangle;
  for (int i = std::min(state.face_count, MaxFaces) - 1; i >= 0; --i) {
    const std::uint16_t* w = &state.small_mesh.faces[3u * state.face_order.face[i]];
    const std::uint16_t v0 = face_vertex(w[0]), v1 = face_vertex(w[1]), v2 = face_vertex(w[2]);
    // The filler reorders these fields in place, so all nine are written afresh for each face.
    t.x0 = p.screen_x[v0];
    t.y0 = p.screen_y[v0];
    t.shade0 = p.shade[v0];
    t.x1 = p.screen_x[v1];
    t.y1 = p.screen_y[v1];
    t.shade1 = p.shade[v1];
    t.x2 = p.screen_x[v2];
    t.y2 = p.screen_y[v2];
    t.shade2 = p.shade[v2];
    gouraud_triangle_culled(t, state.row, target);
  }
}

void draw_small_mesh_frame(Render3dState& state, FrameBuffers& buffers, std::uint16_t c) {
  clear_back_buffer(buffers);
  rotate_and_project(state.small_mesh, state.vertex_count, state.angles, state.projected);
  // Rows grow downward, so subtracting lifts the mesh. Depths are untouched, and the shades stay
  // those of the unlifted mesh.
  if (const std::int16_t lift = small_mesh_glide(c); lift != 0) {
    for (std::uint16_t i = 0; i < std::min(state.vertex_count, MaxVertices); ++i) {
      state.projected.screen_y[i] = static_cast<std::int16_t>(state.projected.screen_y[i] - lift);
    }
  }
  // A k of 250 gives vertex shades 1..251, clear of the background entries 0, 254 and 255.
  shade_from_depth(state.projected, state.vertex_count, 250);
  sort_faces_by_depth(state.small_mesh, state.face_count, state.projected, state.face_keys,
                      state.face_order);
  draw_small_mesh(state, buffers.back_buffer);
}

void small_mesh_scene(Render3dState& state, FrameBuffers& buffers, Vga& vga) {
  clear_back_buffer(buffers);
  present_back_buffer(buffers, vga);
  state.vertex_count = SmallMeshVertices;
  state.face_count = SmallMeshFaces;
  set_small_mesh_palette(vga);
  scale_small_mesh(state.small_mesh, state.vertex_count);
  state.scene_counter = SmallMeshSceneFrames;
  clear_back_buffer(buffers);

  while (state.scene_counter > 0) {
    const std::uint16_t c = state.scene_counter;
    draw_small_mesh_frame(state, buffers, c);
    wait_retrace(vga);
    // fade_palette_in scales the palette as it stands, so the full colours go back first;
    // otherwise successive fades would multiply together.
    set_small_mesh_palette(vga);
    if (const auto f = small_mesh_fade_factor(c)) fade_palette_in(vga, *f);
    // The byte wraps at 256, so a full turn takes 128 frames.
    state.angles.angle_a = static_cast<std::uint8_t>(state.angles.angle_a + 2);
    state.angles.angle_b = static_cast<std::uint8_t>(state.angles.angle_b + 2);
    present_back_buffer(buffers, vga);
    --state.scene_counter;
  }

  clear_back_buffer(buffers);
  present_back_buffer(buffers, vga);
  closing_ramps(vga);
}

}  // namespace mode13
