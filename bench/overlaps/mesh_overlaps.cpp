// mode13_mesh_overlaps [MESHES.bin] [--map FRAME FILE.ppm] [--frames]
//
// How often the large-mesh scene's one painter's order (sorted once, facing straight on) gets a
// pixel wrong while the skull sways: every shown frame of the scene is drawn with the scene's own
// transform, shading and triangle filler, once in that order and once with a per-pixel depth test,
// and a pixel counts as wrong where the face the order leaves on top lies farther (by more than one
// depth unit) than the nearest face covering that pixel. The mesh is the embedded one unless a
// meshes.bin is named. --frames prints every frame's count; --map writes one frame as a picture
// (the painted frame in grey, its wrong pixels in red). Not a timed benchmark.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "app/assets.h"
#include "platform/vga.h"
#include "render3d/depth_order.h"
#include "render3d/gouraud.h"
#include "render3d/large_mesh_scene.h"
#include "render3d/mesh.h"
#include "render3d/transform.h"

namespace {

using namespace mode13;

constexpr double Tolerance = 1.0;  // depth units; faces meeting along an edge tie within it

struct FrameResult {
  long wrong = 0, covered = 0;
};

struct Overlaps {
  const Mesh& mesh;
  std::vector<std::int32_t> painter, nearest;        // face numbers per pixel, -1 for none
  std::vector<double> painter_depth, nearest_depth;  // those faces' depths there
  Frame scratch{};

  explicit Overlaps(const Mesh& m)
      : mesh(m),
        painter(FrameBytes),
        nearest(FrameBytes),
        painter_depth(FrameBytes),
        nearest_depth(FrameBytes) {}

  // Depth of a face at a pixel: on the plane through its three projected corners where the pixel
  // lies inside it, else at the nearest point of its outline (the filler's rounding takes pixels
  // just outside a face, where its plane, extended, would be far off for a face seen edge-on).
  static double depth_at(const ProjectedVertices& p, const std::array<std::uint16_t, 3>& v,
                         double x, double y) {
    double px[3], py[3], pd[3];
    for (int i = 0; i < 3; ++i)
      px[i] = p.screen_x[v[i]], py[i] = p.screen_y[v[i]], pd[i] = p.depth[v[i]];
    const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    if (std::abs(area) > 1e-9) {
      const double w1 = ((x - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (y - py[0])) / area;
      const double w2 = ((px[1] - px[0]) * (y - py[0]) - (x - px[0]) * (py[1] - py[0])) / area;
      if (w1 >= 0 && w2 >= 0 && w1 + w2 <= 1)
        return pd[0] + w1 * (pd[1] - pd[0]) + w2 * (pd[2] - pd[0]);
    }
    double best = std::numeric_limits<double>::infinity(), depth = pd[0];
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      const double ex = px[j] - px[i], ey = py[j] - py[i], len = ex * ex + ey * ey;
      const double t =
          len > 0 ? std::clamp(((x - px[i]) * ex + (y - py[i]) * ey) / len, 0.0, 1.0) : 0.0;
      const double dx = px[i] + t * ex - x, dy = py[i] + t * ey - y;
      if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, depth = pd[i] + t * (pd[j] - pd[i]);
    }
    return depth;
  }

  FrameResult frame(const ProjectedVertices& p, const FaceOrder& order, bool hidden) {
    std::fill(painter.begin(), painter.end(), -1);
    std::fill(nearest.begin(), nearest.end(), -1);
    std::fill(nearest_depth.begin(), nearest_depth.end(), std::numeric_limits<double>::infinity());
    for (int i = LargeMeshFaces - 1; i >= 0; --i) {
      const std::uint16_t f = order.face[static_cast<std::size_t>(i)];
      if (hidden && large_mesh_face_hideable(f)) continue;
      const std::array<std::uint16_t, 3> v = {face_vertex(mesh.faces[3u * f]),
                                              face_vertex(mesh.faces[3u * f + 1]),
                                              face_vertex(mesh.faces[3u * f + 2])};
      TriangleSetup t;
      t.x0 = p.screen_x[v[0]], t.y0 = p.screen_y[v[0]], t.shade0 = 100;
      t.x1 = p.screen_x[v[1]], t.y1 = p.screen_y[v[1]], t.shade1 = 100;
      t.x2 = p.screen_x[v[2]], t.y2 = p.screen_y[v[2]], t.shade2 = 100;
      const int left = std::max(0, std::min({t.x0, t.x1, t.x2}) - 2);
      const int right = std::min(ScreenWidth - 1, std::max({t.x0, t.x1, t.x2}) + 2);
      const int top = std::max(0, static_cast<int>(std::min({t.y0, t.y1, t.y2})));
      const int bottom = std::min(ScreenHeight - 1, static_cast<int>(std::max({t.y0, t.y1, t.y2})));
      gouraud_triangle(t, scratch);  // the scene's own filler decides which pixels a face takes
      for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * ScreenWidth + x;
          if (scratch[at] == 0) continue;
          scratch[at] = 0;
          const double d = depth_at(p, v, x, y);
          painter[at] = f, painter_depth[at] = d;
          if (d < nearest_depth[at]) nearest_depth[at] = d, nearest[at] = f;
        }
    }
    FrameResult r;
    for (std::size_t at = 0; at < painter.size(); ++at) {
      if (painter[at] < 0) continue;
      ++r.covered;
      if (painter_depth[at] > nearest_depth[at] + Tolerance) ++r.wrong;
    }
    return r;
  }

  void write_map(const std::string& file) const {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << ScreenWidth << " " << ScreenHeight << "\n255\n";
    for (std::size_t at = 0; at < painter.size(); ++at) {
      std::uint8_t rgb[3] = {0, 0, 0};
      if (painter[at] >= 0) {
        const double d = painter_depth[at];
        const bool wrong = d > nearest_depth[at] + Tolerance;
        const auto grey = static_cast<std::uint8_t>(std::clamp(160.0 - d, 40.0, 230.0));
        rgb[0] = wrong ? 255 : grey;
        rgb[1] = wrong ? 0 : grey;
        rgb[2] = wrong ? 0 : grey;
      }
      out.write(reinterpret_cast<const char*>(rgb), 3);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> bytes;
  int map_frame = -1;
  std::string map_file;
  bool per_frame = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--map" && i + 2 < argc) {
      map_frame = std::atoi(argv[++i]);
      map_file = argv[++i];
    } else if (arg == "--frames") {
      per_frame = true;
    } else if (!arg.empty() && arg[0] != '-' && bytes.empty()) {
      std::ifstream in(arg, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "mode13_mesh_overlaps: cannot read %s\n", arg.c_str());
        return 1;
      }
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      std::fprintf(stderr,
                   "usage: mode13_mesh_overlaps [MESHES.bin] [--map FRAME FILE.ppm] "
                   "[--frames]\n  FRAME is the scene's countdown, 296..1 shown\n");
      return 2;
    }
  }
  if (bytes.empty()) {
    const auto embedded = embedded_assets().meshes;
    bytes.assign(embedded.begin(), embedded.end());
  }
  static Mesh mesh;
  if (!load_mesh(mesh, bytes, LargeMeshVertices, LargeMeshFaces)) {
    std::fprintf(stderr, "mode13_mesh_overlaps: the mesh bytes are refused\n");
    return 1;
  }
  scale_large_mesh(mesh, LargeMeshVertices);

  static ProjectedVertices projected;
  static FaceKeys keys;
  static FaceOrder order;
  RotationAngles angles;
  rotate_and_project(mesh, LargeMeshVertices, angles, projected);
  sort_faces_by_depth(mesh, LargeMeshFaces, projected, keys, order);

  static Overlaps overlaps(mesh);
  long wrong = 0, covered = 0, worst = -1;
  int worst_c = 0, shown = 0;
  bool hidden = false;
  for (int c = LargeMeshSceneFrames; c >= 1; --c) {
    if (c < LargeMeshSceneFrames - 3) {  // the frames that reach the screen
      rotate_and_project(mesh, LargeMeshVertices, angles, projected);
      const FrameResult r = overlaps.frame(projected, order, hidden);
      wrong += r.wrong, covered += r.covered, ++shown;
      if (r.wrong > worst) worst = r.wrong, worst_c = c;
      if (per_frame)
        std::printf("c %3d  angles %3d %3d  wrong %5ld of %5ld\n", c, angles.angle_a,
                    angles.angle_b, r.wrong, r.covered);
      if (c == map_frame) overlaps.write_map(map_file);
    }
    angles = large_mesh_angles(static_cast<std::uint16_t>(c));
    if (c == LargeMeshHideFacesAt) hidden = true;
  }
  std::printf(
      "%d frames: %ld wrong pixels of %ld covered (%.2f%%), %.1f a frame; worst frame "
      "c = %d with %ld\n",
      shown, wrong, covered, 100.0 * static_cast<double>(wrong) / static_cast<double>(covered),
      static_cast<double>(wrong) / shown, worst_c, worst);
  return 0;
}
