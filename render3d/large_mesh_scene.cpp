#include "render3d/large_mesh_scene.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "render3d/gouraud.h"
#include "render3d/sine_table.h"
#include "render3d/transform.h"
#include "render3d/tunnel.h"

namespace mode13 {

namespace {

struct BoxSpan {
  int first_row = 0, last_row = -1, first_column = 0, bytes = 0;
};

// The part of the box that the copies take, cut to the frame.
BoxSpan clamp_to_frame(const DirtyBox& box) {
  BoxSpan s;
  const int words = (box.right - box.left) / 4 + 1;
  const int first_column = std::max<int>(box.left, 0);
  const int end_column = std::min(box.left + 4 * words, ScreenWidth);
  s.first_row = std::max<int>(box.top, 0);
  s.last_row = std::min<int>(box.bottom, ScreenHeight - 1);
  s.first_column = first_column;
  s.bytes = std::max(end_column - first_column, 0);
  return s;
}

void copy_box(const DirtyBox& box, const std::uint8_t* from, std::uint8_t* to) {
  const BoxSpan s = clamp_to_frame(box);
  if (s.bytes == 0) return;
  for (int r = s.first_row; r <= s.last_row; ++r) {
    const std::size_t at = static_cast<std::size_t>(r) * ScreenWidth + s.first_column;
    std::memcpy(to + at, from + at, static_cast<std::size_t>(s.bytes));
  }
}

// Per face its band offset, with the top bit set where the face is hideable: the face loop looks
// them up, since it takes the faces in depth order, where tests of their ranges would jump one
// way or the other from face to face.
constexpr std::uint8_t Hideable = 0x80;
constexpr auto FaceGroups = [] {
  std::array<std::uint8_t, MaxFaces> groups{};
  for (std::uint16_t f = 0; f < MaxFaces; ++f) {
    groups[f] = static_cast<std::uint8_t>(large_mesh_band_offset(f) |
                                          (large_mesh_face_hideable(f) ? Hideable : 0));
  }
  return groups;
}();

}  // namespace

void scale_large_mesh(Mesh& mesh, std::uint16_t vertex_count) {
  for (std::uint16_t i = 0; i < std::min(vertex_count, MaxVertices); ++i) {
    mesh.vertex_x[i] = static_cast<std::int16_t>(mesh.vertex_x[i] >> 3);
    mesh.vertex_y[i] = static_cast<std::int16_t>(mesh.vertex_y[i] >> 3);
    mesh.vertex_z[i] = static_cast<std::int16_t>(mesh.vertex_z[i] >> 3);
  }
}

void set_large_mesh_palette(Vga& vga) {
  std::array<std::uint8_t, 3 * 129> rgb{};
  for (int i = 1; i <= 32; ++i) {
    const int c = 33 - i;  // entry 1 is the nearest, brightest shade
    const auto full = static_cast<std::uint8_t>(2 * c - 1);
    const auto red = static_cast<std::uint8_t>(c);
    const auto grey = static_cast<std::uint8_t>(c / 2);
    const std::array<std::array<std::uint8_t, 3>, 4> bands = {{
        {0, full, full},                                    // cyan
        {full, full, static_cast<std::uint8_t>(full / 2)},  // yellow
        {red, 0, 0},                                        // red
        {grey, grey, grey},                                 // grey
    }};
    for (int band = 0; band < 4; ++band) {
      const std::size_t entry = static_cast<std::size_t>(32 * band + i);
      std::copy(bands[band].begin(), bands[band].end(), rgb.begin() + 3 * entry);
    }
  }
  write_palette_entries(vga, 0, 129, rgb.data());
}

RotationAngles large_mesh_angles(std::uint16_t c) {
  RotationAngles a;
  a.angle_b = static_cast<std::uint8_t>((sine_at(4 * c) >> 3) - 8);
  a.angle_a = static_cast<std::uint8_t>(sine_at(8 * c) >> 2);
  return a;
}

void restore_dirty_box(const DirtyBox& box, FrameBuffers& buffers) {
  copy_box(box, buffers.backdrop_buffer.data(), buffers.back_buffer.data());
}

void present_dirty_box(const DirtyBox& box, const FrameBuffers& buffers, Vga& vga) {
  copy_box(box, buffers.back_buffer.data(), vga.screen_memory());
}

void draw_large_mesh(Render3dState& state, Frame& target) {
  const ProjectedVertices& p = state.projected;
  TriangleSetup& t = state.triangle;
  // Painting the faces from the last entry of the order (the farthest) to the first covers most
  // pixels several times over; drawing them nearest first into the pixels still free gives the
  // same frame with each pixel written once, and lets a face's hidden rows cost a test only.
  state.coverage.taken.fill(0);
  const int count = std::min(state.face_count, MaxFaces);
  for (int i = 0; i < count; ++i) {
    const std::uint16_t f = state.face_order.face[i];
    const std::uint8_t group = FaceGroups[f];
    if (state.faces_hidden && (group & Hideable) != 0) continue;
    const auto band = static_cast<std::int16_t>(group & ~Hideable);
    const std::uint16_t* w = &state.large_mesh.faces[3u * f];
    const std::uint16_t v0 = face_vertex(w[0]), v1 = face_vertex(w[1]), v2 = face_vertex(w[2]);
    t.x0 = p.screen_x[v0];
    t.y0 = p.screen_y[v0];
    t.shade0 = static_cast<std::int16_t>(p.shade[v0] + band);
    t.x1 = p.screen_x[v1];
    t.y1 = p.screen_y[v1];
    t.shade1 = static_cast<std::int16_t>(p.shade[v1] + band);
    t.x2 = p.screen_x[v2];
    t.y2 = p.screen_y[v2];
    t.shade2 = static_cast<std::int16_t>(p.shade[v2] + band);
    gouraud_triangle_under(t, target, state.coverage);
  }
}

void draw_large_mesh_frame(Render3dState& state, FrameBuffers& buffers) {
  restore_dirty_box(state.dirty_box, buffers);
  rotate_and_project(state.large_mesh, state.vertex_count, state.angles, state.projected);
  shade_from_depth(state.projected, state.vertex_count, 31);
  draw_large_mesh(state, buffers.back_buffer);
  compute_dirty_box(state.projected, state.vertex_count, state.dirty_box);
}

void large_mesh_scene(Render3dState& state, FrameBuffers& buffers, Vga& vga) {
  state.vertex_count = LargeMeshVertices;
  state.face_count = LargeMeshFaces;
  state.angles = RotationAngles{};
  set_large_mesh_palette(vga);
  set_tunnel_palette(vga, state.tunnel_palette, state.tunnel_phase);
  scale_large_mesh(state.large_mesh, state.vertex_count);
  clear_back_buffer(buffers);
  present_back_buffer(buffers, vga);
  // The one sort: every frame is drawn in the order found facing straight on.
  rotate_and_project(state.large_mesh, state.vertex_count, state.angles, state.projected);
  sort_faces_by_depth(state.large_mesh, state.face_count, state.projected, state.face_keys,
                      state.face_order);
  state.scene_counter = LargeMeshSceneFrames;
  buffers.back_buffer = buffers.backdrop_buffer;
  present_back_buffer(buffers, vga);
  state.dirty_box = DirtyBox{0, ScreenWidth - 1, 0, ScreenHeight - 1};

  while (state.scene_counter > 0) {
    const std::uint16_t c = state.scene_counter;
    draw_large_mesh_frame(state, buffers);
    wait_retrace(vga);
    set_tunnel_palette(vga, state.tunnel_palette, state.tunnel_phase);
    state.tunnel_phase = static_cast<std::uint8_t>((state.tunnel_phase - 1) & 127);
    // The first four frames stay off the screen while the angles jump to their swaying values.
    if (c < LargeMeshSceneFrames - 3) present_dirty_box(state.dirty_box, buffers, vga);
    state.angles = large_mesh_angles(c);
    if (c == LargeMeshHideFacesAt) state.faces_hidden = true;
    --state.scene_counter;
  }
}

}  // namespace mode13
