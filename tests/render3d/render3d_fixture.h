/*
 * Builds the inputs for the 3D tests and lets them watch a scene while it runs. Meshes are filled
 * one vertex and one face at a time, a machine comes ready in mode 0x13, and a recorder hooked to
 * its clock calls the test back at each retrace.
 */
#pragma once
// Small hand-made meshes and a frame recorder for the 3D tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "render3d/mesh.h"
#include "render3d/render3d_state.h"

namespace mode13::test {

inline void set_vertex(Mesh& m, std::uint16_t v, std::int16_t x, std::int16_t y, std::int16_t z) {
  m.vertex_x[v] = x;
  m.vertex_y[v] = y;
  m.vertex_z[v] = z;
}

inline void set_face(Mesh& m, std::uint16_t f, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  // Faces store doubled indices, so vertex 3 is written as 6; each face takes three consecutive
  // words.
  m.faces[3u * f] = static_cast<std::uint16_t>(2 * a);
  m.faces[3u * f + 1] = static_cast<std::uint16_t>(2 * b);
  m.faces[3u * f + 2] = static_cast<std::uint16_t>(2 * c);
}

inline std::unique_ptr<Machine> make_machine() {
  auto m = std::make_unique<Machine>(MachineConfig{});
  set_video_mode(m->vga, 0x13);
  return m;
}

// Calls `look` with the scene-relative number of each retrace (1, 2, ...) as it begins.
class RetraceRecorder final : public FrameSink {
 public:
  using Look = std::function<void(std::uint64_t n)>;
  RetraceRecorder(MachineClock& clock, Look look)
      : clock_(clock), first_(clock.retraces_begun()), look_(std::move(look)) {
    // The clock is given this object's address, so the destructor must detach it before the
    // recorder goes away.
    clock_.set_frame_sink(this);
  }
  ~RetraceRecorder() override { clock_.set_frame_sink(nullptr); }
  void retrace_started(std::uint64_t n) override { look_(n - first_); }

 private:
  MachineClock& clock_;
  std::uint64_t first_;
  Look look_;
};

}  // namespace mode13::test
