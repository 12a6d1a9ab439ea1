// Preview renders of the meshes (not assets): flat-shaded orthographic views, and the skull
// as its scene draws it.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "assetgen.h"
#include "mesh_models.h"
#include "mesh_projection.h"

namespace assetgen::mesh {

namespace {

// Renders contact sheets of the two stored meshes as PNG files, to be judged by eye. Two renderers
// share one rasteriser, fill: flat_view lights each face in floating point against a depth buffer,
// while scene_view repeats the integer projection and paints faces back to front without a depth
// buffer, so sorting errors stay visible. write_mesh_previews drives both and pastes the pictures
// into sheets. A face of the large mesh gets its colour from its index alone, so the order of
// faces in that mesh matters here.
constexpr double kPi = 3.14159265358979323846;

// Pixels are stored row by row from the top, three bytes each, and start out black.
struct Image {
  int width, height;
  std::vector<std::uint8_t> rgb;
  Image(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 0) {}
  // Channels run from 0 to 1 and are clamped, then rounded to a byte. Pixels outside the image are
  // dropped, which also lets paste clip a picture that overhangs.
  void put(int x, int y, std::array<double, 3> c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    for (int i = 0; i < 3; ++i)
      p[i] = static_cast<std::uint8_t>(std::clamp(c[static_cast<std::size_t>(i)], 0.0, 1.0) * 255 +
                                       0.5);
  }
  void paste(const Image& o, int at_x, int at_y) {
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x) {
        // The trip through 0..1 gives back the same byte, since put rounds to the nearest.
        const auto* s = &o.rgb[(static_cast<std::size_t>(y) * o.width + x) * 3];
        put(at_x + x, at_y + y, {s[0] / 255.0, s[1] / 255.0, s[2] / 255.0});
      }
  }
};

// Calls plot(x, y, barycentric weights) for every pixel centre inside the triangle.
template <class Plot>
void fill(const double (&px)[3], const double (&py)[3], int width, int height, Plot plot) {
  // Twice the signed area. Dividing the weights by it makes them sum to 1 and come out positive
  // inside for either winding, so faces seen from behind are filled too. A face seen edge-on has
  // almost none and is skipped before the division.
  const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
  if (std::abs(area) < 1e-9) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
  const int x1 = std::min(width - 1, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))));
  const int y1 = std::min(height - 1, static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      double w[3];
      for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // Weight i is 1 at corner i and 0 along the edge opposite it.
        w[i] = ((px[k] - px[j]) * (cy - py[j]) - (cx - px[j]) * (py[k] - py[j])) / area;
      }
      // Centres exactly on an edge count as inside, so faces sharing that edge leave no gap,
      // though both may plot the pixel.
      if (w[0] >= 0 && w[1] >= 0 && w[2] >= 0) plot(x, y, w);
    }
}

using Colour = std::array<double, 3>;

// Flat shading, z-buffered, with the show's rotation in floating point. Faces seen from
// behind are drawn darker and reddish, so holes and open edges show up.
Image flat_view(const StoredMesh& m, const std::vector<Colour>& colours, double angle_a,
                double angle_b, int size) {
  // Angles count 256 to the turn, so 64 is a quarter turn.
  const double a = angle_a * 2 * kPi / 256, b = angle_b * 2 * kPi / 256;
  const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
  // The viewer's axes, of length 1 and at right angles. At (0, 0) they are right = +y, up = +z and
  // toward = +x, so the mesh is seen from its front.
  const Vec3 right{-sa, ca, 0}, up{-ca * sb, -sa * sb, cb}, toward{ca * cb, sa * cb, sb};
  // The light is tied to the viewer, above and to the left, and does not turn with the mesh.
  Vec3 light = toward * 1.0 + up * 0.6 - right * 0.5;
  light = light * (1.0 / std::sqrt(dot(light, light)));
  std::vector<Vec3> view;
  double extent = 1;
  for (const auto& p : m.points) {
    const Vec3 q{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
    view.push_back({dot(q, right), dot(q, up), dot(q, toward)});
    extent = std::max({extent, std::abs(view.back().x), std::abs(view.back().y)});
  }
  // One scale serves both directions, so proportions hold. At size 400 the farthest coordinate
  // lands 192 pixels from the centre, 8 short of the edge. Because extent starts at 1, an empty
  // mesh cannot cause a division by zero.
  const double scale = size * 0.48 / extent;
  Image img(size, size);
  std::vector<double> zbuf(static_cast<std::size_t>(size) * size, -1e300);
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    const Face& t = m.faces[f];
    Vec3 p[3];
    for (int i = 0; i < 3; ++i) {
      const auto& s = m.points[t[static_cast<std::size_t>(i)]];
      p[i] = {static_cast<double>(s[0]), static_cast<double>(s[1]), static_cast<double>(s[2])};
    }
    Vec3 n = cross(p[1] - p[0], p[2] - p[0]);
    n = n * (1.0 / std::max(1e-9, std::sqrt(dot(n, n))));
    const bool front = dot(n, toward) >= 0;
    // The absolute value lights the back of a face like its front, and k stays at 0.25 or more, so
    // faces turned from the light still show.
    const double lambert = std::abs(dot(n, light));
    Colour c = colours[f];
    const double k = 0.25 + 0.75 * lambert;
    c = front ? Colour{c[0] * k, c[1] * k, c[2] * k} : Colour{0.35 * k + 0.1, 0.1 * k, 0.1 * k};
    double px[3], py[3], pz[3];
    for (int i = 0; i < 3; ++i) {
      const Vec3& v = view[t[static_cast<std::size_t>(i)]];
      px[i] = size / 2.0 + v.x * scale;
      py[i] = size / 2.0 - v.y * scale;
      pz[i] = v.z;
    }
    fill(px, py, size, size, [&](int x, int y, const double* w) {
      const double z = w[0] * pz[0] + w[1] * pz[1] + w[2] * pz[2];
      double& zb = zbuf[static_cast<std::size_t>(y) * size + x];
      // Larger z is nearer here, the reverse of the depth in scene_view. On a tie the earlier face
      // stays.
      if (z > zb) {
        zb = z;
        img.put(x, y, c);
      }
    });
  }
  return img;
}

// The large-mesh scene's way: scaled by >> 3, exact integer transform, depths to shades 1..32,
// one painter's order found at (0, 0), colour bands cyan / yellow / red / grey.
Image scene_view(const StoredMesh& m, int angle_a, int angle_b, bool eyes_hidden) {
  auto project_all = [&](int a, int b) {
    const auto rot = projection::rotation_for(a, b);
    std::vector<projection::ScreenPoint> out;
    for (const auto& p : m.points) out.push_back(projection::project_scaled(rot, p));
    return out;
  };
  const auto at_rest = project_all(0, 0);
  std::vector<std::size_t> order(m.faces.size());
  std::iota(order.begin(), order.end(), 0);
  // The sum of the corner depths sorts like their mean and avoids the rounding of a division by 3.
  auto key = [&](std::size_t f) {
    return at_rest[m.faces[f][0]].depth + at_rest[m.faces[f][1]].depth +
           at_rest[m.faces[f][2]].depth;
  };
  // Depth grows away from the viewer, so this puts the nearest face first and the drawing loop
  // below walks the list backwards.
  std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) { return key(x) < key(y); });
  const auto pts = project_all(angle_a, angle_b);
  int zmin = 32000, zmax = -32000;
  for (const auto& p : pts)
    zmin = std::min<int>(zmin, p.depth), zmax = std::max<int>(zmax, p.depth);
  std::vector<int> shade;
  // The nearest point gets shade 1 and the farthest 32. With a depth range of 100, a point 50
  // behind the nearest gets 50 * 31 / 100 + 1 = 16. The max covers a mesh whose points all share
  // one depth.
  for (const auto& p : pts) shade.push_back((p.depth - zmin) * 31 / std::max(1, zmax - zmin) + 1);
  auto band_colour = [](int offset, double s) -> Colour {
    const double c = 33 - s;  // 32 nearest .. 1 farthest
    const double v = (2 * c - 1) / 63.0;
    switch (offset) {
      case 0:
        return {0, v, v};
      case 32:
        return {v, v, v / 2};
      case 64:
        return {c / 63.0, 0, 0};
      default:
        return {c / 2 / 63.0, c / 2 / 63.0, c / 2 / 63.0};
    }
  };
  Image img(320, 200);
  // Later faces simply paint over earlier ones. The order is still the one found at rest, while
  // pts is already turned.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t f = *it;
    if (eyes_hidden && (f < 50 || (f >= 1665 && f < 1716))) continue;
    // The band follows from the face index, with the same ranges as large_colours in
    // write_mesh_previews, so the two must change together.
    const int offset = f < 10     ? 96
                       : f < 50   ? 32
                       : f < 1654 ? 0
                       : f < 1666 ? 64
                       : f < 1676 ? 96
                       : f < 1716 ? 32
                                  : 0;
    double px[3], py[3], ps[3];
    for (int i = 0; i < 3; ++i) {
      const auto v = m.faces[f][static_cast<std::size_t>(i)];
      px[i] = pts[v].column;
      py[i] = pts[v].row;
      ps[i] = shade[v];
    }
    fill(px, py, 320, 200, [&](int x, int y, const double* w) {
      img.put(x, y, band_colour(offset, w[0] * ps[0] + w[1] * ps[1] + w[2] * ps[2]));
    });
  }
  return img;
}

// Repeats each pixel as a k by k block, without smoothing.
Image upscale(const Image& in, int k) {
  Image out(in.width * k, in.height * k);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3 + static_cast<std::size_t>(c)] =
            in.rgb[(static_cast<std::size_t>(y / k) * in.width + x / k) * 3 +
                   static_cast<std::size_t>(c)];
  return out;
}

void save(const std::filesystem::path& path, const Image& img) {
  write_png_rgb(path, img.width, img.height, img.rgb);
}

}  // namespace

void write_mesh_previews(const std::filesystem::path& dir, const StoredMesh& large,
                         const StoredMesh& small) {
  // One entry per face, in face order, because flat_view looks colours up by face number.
  std::vector<Colour> large_colours;
  for (std::size_t f = 0; f < large.faces.size(); ++f) {
    const bool pupil = f < 10 || (f >= 1666 && f < 1676);
    const bool iris = (f >= 10 && f < 50) || (f >= 1676 && f < 1716);
    const bool patch = f >= 1654 && f < 1666;
    large_colours.push_back(pupil   ? Colour{0.5, 0.5, 0.5}
                            : iris  ? Colour{1, 1, 0.4}
                            : patch ? Colour{1, 0.1, 0.1}
                                    : Colour{0.92, 0.9, 0.82});
  }
  // Front (the scene at rest), three-quarter both ways, side, from above, from behind.
  const double views[6][2] = {{0, 0}, {-32, -16}, {32, 8}, {64, 0}, {0, 40}, {128, 0}};
  Image sheet(3 * 400, 2 * 400);
  for (int i = 0; i < 6; ++i)
    sheet.paste(flat_view(large, large_colours, views[i][0], views[i][1], 400), (i % 3) * 400,
                (i / 3) * 400);
  save(dir / "large_mesh_views.png", sheet);

  // Frames of the scene: c = 300 (rest), 299, swaying ones, the last two without eyeballs
  // (the second of them at rest, to show the empty sockets).
  const auto angles = projection::large_scene_angles();
  const int frames[8] = {300, 299, 290, 276, 258, 200, 40, 300};
  Image scene(2 * 640, 4 * 400);
  for (int i = 0; i < 8; ++i) {
    // Entry 0 belongs to countdown 300, so frame 299 reads entry 1 and frame 40 reads entry 260.
    const auto [a, b] = angles[static_cast<std::size_t>(300 - frames[i])];
    scene.paste(upscale(scene_view(large, a, b, i >= 6), 2), (i % 2) * 640, (i / 2) * 400);
  }
  save(dir / "large_mesh_scene.png", scene);

  std::vector<Colour> small_colours(small.faces.size(), Colour{0.85, 0.55, 0.85});
  const double small_views[6][2] = {{0, 0}, {64, 0}, {0, 64}, {40, 20}, {100, 200}, {7, 250}};
  Image small_sheet(3 * 300, 2 * 300);
  for (int i = 0; i < 6; ++i)
    small_sheet.paste(flat_view(small, small_colours, small_views[i][0], small_views[i][1], 300),
                      (i % 3) * 300, (i / 3) * 300);
  save(dir / "small_mesh_views.png", small_sheet);
}

}  // namespace assetgen::mesh
