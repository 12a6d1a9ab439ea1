// A small Whitted-style ray tracer: spheres over a tiled floor, one sun with a soft disc,
// a sky dome, analytic contact shadows and distance haze. Supersampled; the sample pattern
// comes from an integer hash of the pixel, so the picture is the same on every run.
#include <cmath>

#include "picture.h"

namespace assetgen {
namespace {

constexpr int Width = 320;
constexpr int Height = 200;
constexpr int MaxDepth = 6;
constexpr double Epsilon = 1e-6;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalise(Vec3 v) { return v * (1.0 / std::sqrt(dot(v, v))); }
Vec3 mix(Vec3 a, Vec3 b, double t) { return a * (1 - t) + b * t; }
double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Integer powers only: no library transcendental may decide a pixel.
double power(double base, int exponent) {
  double result = 1;
  while (exponent > 0) {
    if (exponent & 1) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

std::uint32_t hash(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

double unit(std::uint32_t v) { return static_cast<double>(hash(v) >> 8) / 16777216.0; }

struct Hit {
  double t = 1e30;
  int sphere = -1;  // -1: the floor
  bool found = false;
};

struct Tracer {
  const PictureScene& s;
  Vec3 sun_u, sun_v;  // across the sun's disc

  explicit Tracer(const PictureScene& scene) : s(scene) {
    const Vec3 up = std::fabs(s.sun_direction.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    sun_u = normalise(cross(s.sun_direction, up));
    sun_v = cross(sun_u, s.sun_direction);
  }

  static double hit_sphere(const PictureSphere& sp, Vec3 o, Vec3 d) {
    const Vec3 oc = o - sp.centre;
    const double b = dot(oc, d);
    const double c = dot(oc, oc) - sp.radius * sp.radius;
    const double disc = b * b - c;
    if (disc < 0) return -1;
    const double root = std::sqrt(disc);
    const double near = -b - root;
    if (near > Epsilon * 100) return near;
    const double far = -b + root;
    return far > Epsilon * 100 ? far : -1;
  }

  Hit intersect(Vec3 o, Vec3 d) const {
    Hit h;
    if (d.y < 0 && o.y > s.floor_height) {
      h.t = (s.floor_height - o.y) / d.y;
      h.found = true;
    }
    for (std::size_t i = 0; i < s.spheres.size(); ++i) {
      const double t = hit_sphere(s.spheres[i], o, d);
      if (t > 0 && t < h.t) {
        h.t = t;
        h.sphere = static_cast<int>(i);
        h.found = true;
      }
    }
    return h;
  }

  // Light let through toward the sun: glass spheres pass some of it, tinted.
  Vec3 transmittance(Vec3 o, Vec3 d) const {
    Vec3 pass{1, 1, 1};
    for (const auto& sp : s.spheres) {
      if (hit_sphere(sp, o, d) <= 0) continue;
      const auto& m = s.materials[sp.material];
      if (m.refract == 0) return {0, 0, 0};
      pass = pass * m.colour * 0.6;
    }
    return pass;
  }

  // Sky light reaching a surface facing n, dimmed by the spheres nearby (an analytic estimate
  // of how much of the sky each sphere hides).
  Vec3 ambient(Vec3 p, Vec3 n, int self) const {
    const double up = 0.5 + 0.5 * n.y;
    Vec3 sky = mix(s.sky_ground, (s.sky_horizon + s.sky_zenith) * 0.5, up);
    double open = 1;
    for (std::size_t i = 0; i < s.spheres.size(); ++i) {
      if (static_cast<int>(i) == self) continue;
      const Vec3 to = s.spheres[i].centre - p;
      const double dist2 = dot(to, to);
      const double facing = dot(n, to) / std::sqrt(dist2);
      if (facing <= 0) continue;
      const double r2 = s.spheres[i].radius * s.spheres[i].radius;
      open *= 1 - clamp01(facing * r2 / dist2);
    }
    return sky * (s.ambient * open);
  }

  Vec3 sky(Vec3 d) const {
    const double up = clamp01(d.y);
    Vec3 c = mix(s.sky_horizon, s.sky_zenith, 1 - power(1 - up, 8));
    if (d.y < 0) c = mix(s.sky_horizon, s.sky_ground, clamp01(-d.y * 4));
    const double g = dot(d, s.sun_direction);
    if (g > 0)
      c = c + s.sun_colour * (0.12 * power(g, 6) + 0.35 * power(g, 48) + 0.9 * power(g, 700));
    const double cos_disc = 1 - s.sun_spread * s.sun_spread * 0.5;
    if (g > cos_disc) c = c + s.sun_colour * 6;
    if (s.cloud_cover > 0 && d.y > 0.01) {
      // A layer of cloud high overhead, thinning out toward the horizon where it would only
      // flicker; lit warm on the side of the sun, grey-blue away from it.
      const double t = s.cloud_height / d.y;
      const double n = cloud_noise(d.x * t / s.cloud_scale, d.z * t / s.cloud_scale);
      double density = clamp01((n - (1 - s.cloud_cover)) * 3);
      density *= clamp01(1 - t / (s.cloud_height * 14)) * 0.9;
      const double lit = 0.25 + 0.75 * power(0.5 + 0.5 * g, 3);
      const Vec3 cloud = mix(s.sky_zenith * 1.6 + s.sky_horizon * 0.12, s.sun_colour * 0.5, lit);
      c = mix(c, cloud, density);
    }
    return c;
  }

  // Smooth value noise from a hashed lattice, five octaves.
  static double lattice(std::int64_t x, std::int64_t z) {
    return unit(static_cast<std::uint32_t>(x * 73856093) ^
                static_cast<std::uint32_t>(z * 19349663));
  }
  static double value_noise(double x, double z) {
    const double fx = std::floor(x), fz = std::floor(z);
    const auto ix = static_cast<std::int64_t>(fx), iz = static_cast<std::int64_t>(fz);
    const double u = x - fx, v = z - fz;
    const double su = u * u * (3 - 2 * u), sv = v * v * (3 - 2 * v);
    const double top = lattice(ix, iz) * (1 - su) + lattice(ix + 1, iz) * su;
    const double bottom = lattice(ix, iz + 1) * (1 - su) + lattice(ix + 1, iz + 1) * su;
    return top * (1 - sv) + bottom * sv;
  }
  static double cloud_noise(double x, double z) {
    double sum = 0, amplitude = 0.5;
    for (int octave = 0; octave < 5; ++octave) {
      sum += amplitude * value_noise(x + octave * 17.3, z - octave * 9.1);
      // Each octave turned a little so the lattice never lines up.
      const double nx = (x * 0.8 - z * 0.6) * 2.03, nz = (x * 0.6 + z * 0.8) * 2.03;
      x = nx;
      z = nz;
      amplitude *= 0.5;
    }
    return sum / (1 - 1.0 / 32);
  }

  // The haze colour along d: the horizon's, with the sun's glow around it.
  Vec3 haze(Vec3 d) const {
    Vec3 flat{d.x, 0, d.z};
    if (dot(flat, flat) < Epsilon) return s.sky_horizon;
    flat = normalise(flat);
    const double g = dot(flat, s.sun_direction);
    Vec3 c = s.sky_horizon;
    if (g > 0) c = c + s.sun_colour * (0.12 * power(g, 6) + 0.35 * power(g, 48));
    return c;
  }

  Vec3 floor_colour(Vec3 p) const {
    const double fx = std::floor(p.x / s.floor_tile);
    const double fz = std::floor(p.z / s.floor_tile);
    const auto ix = static_cast<std::int64_t>(fx);
    const auto iz = static_cast<std::int64_t>(fz);
    const Vec3 base = ((ix + iz) & 1) ? s.floor_colour_b : s.floor_colour_a;
    // Each tile a little lighter or darker than its neighbours, and a thin joint between them.
    const double vary = 0.88 + 0.24 * unit(static_cast<std::uint32_t>(ix * 7919 + iz * 104729));
    const double ux = p.x / s.floor_tile - fx;
    const double uz = p.z / s.floor_tile - fz;
    const double edge = std::fmin(std::fmin(ux, 1 - ux), std::fmin(uz, 1 - uz));
    const double joint = edge < 0.02 ? 0.45 : 1.0;
    return base * (vary * joint);
  }

  Vec3 trace(Vec3 o, Vec3 d, int depth, Vec3 sun_dir) const {
    if (depth > MaxDepth) return sky(d);
    const Hit h = intersect(o, d);
    if (!h.found) return sky(d);
    const Vec3 p = o + d * h.t;
    Vec3 n{0, 1, 0};
    PictureMaterial m;
    if (h.sphere >= 0) {
      n = (p - s.spheres[h.sphere].centre) * (1.0 / s.spheres[h.sphere].radius);
      m = s.materials[s.spheres[h.sphere].material];
    } else {
      m.colour = floor_colour(p);
      m.specular = 0.4;
      m.shininess = 40;
      m.reflect = s.floor_reflect;
    }
    double cos_in = -dot(d, n);
    bool inside = false;
    if (cos_in < 0) {  // leaving a glass sphere
      n = n * -1;
      cos_in = -cos_in;
      inside = true;
    }
    const Vec3 lift = p + n * 1e-5;
    const Vec3 mirrored = d + n * (2 * cos_in);

    // Surface light.
    Vec3 colour{0, 0, 0};
    Vec3 lit{0, 0, 0};
    const double ndl = dot(n, sun_dir);
    if (ndl > 0 && !inside) lit = transmittance(lift, sun_dir);
    if (m.refract == 0) {
      const Vec3 light = ambient(p, n, h.sphere) + s.sun_colour * lit * (ndl > 0 ? ndl : 0);
      colour = m.colour * light * m.diffuse;
    }
    const double rl = dot(mirrored, sun_dir);
    if (m.specular > 0 && rl > 0)
      colour = colour + s.sun_colour * lit * (m.specular * power(rl, m.shininess));

    // Mirror and glass: Schlick's estimate of how reflection grows toward grazing angles.
    const double f0 =
        m.refract > 0 ? ((m.refract - 1) / (m.refract + 1)) * ((m.refract - 1) / (m.refract + 1))
                      : m.reflect;
    if (m.refract > 0 || m.reflect > 0) {
      const double fresnel = f0 + (1 - f0) * power(1 - cos_in, 5);
      if (m.refract > 0) {
        const double eta = inside ? m.refract : 1 / m.refract;
        const double k = 1 - eta * eta * (1 - cos_in * cos_in);
        Vec3 through{0, 0, 0};
        double reflected_share = 1;
        if (k > 0) {
          const Vec3 bent = normalise(d * eta + n * (eta * cos_in - std::sqrt(k)));
          through = trace(p - n * 1e-5, bent, depth + 1, sun_dir) * m.colour;
          reflected_share = fresnel;
        }
        colour = colour + through * (1 - reflected_share) +
                 trace(lift, mirrored, depth + 1, sun_dir) * reflected_share;
      } else {
        const Vec3 tint = mix(Vec3{1, 1, 1}, m.colour, m.tint);
        colour =
            colour * (1 - fresnel) + trace(lift, mirrored, depth + 1, sun_dir) * tint * fresnel;
      }
    }
    if (inside) return colour;
    const double haze_share = (h.t * h.t) / (h.t * h.t + s.fog_distance * s.fog_distance);
    return mix(colour, haze(d), haze_share);
  }
};

// Spreads a square sample over the unit disc with square roots only.
void square_to_disc(double& u, double& v) {
  const double du = u * std::sqrt(1 - v * v * 0.5);
  const double dv = v * std::sqrt(1 - u * u * 0.5);
  u = du;
  v = dv;
}

double tone(double c) {
  // A soft shoulder toward white, then gamma 2.
  const double mapped = c * (1 + c / 16) / (1 + c);
  return std::sqrt(clamp01(mapped));
}

}  // namespace

std::vector<double> trace_picture(const PictureScene& scene) {
  const Tracer tracer(scene);
  const Vec3 forward = normalise(scene.camera_target - scene.camera_position);
  const Vec3 right = normalise(cross(Vec3{0, 1, 0}, forward));
  const Vec3 up = cross(forward, right);
  const int n = scene.samples;
  std::vector<double> out(static_cast<std::size_t>(Width * Height * 3));
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      Vec3 sum{0, 0, 0};
      const auto pixel = static_cast<std::uint32_t>(y * Width + x);
      for (int k = 0; k < n * n; ++k) {
        const auto key = pixel * 64u + static_cast<std::uint32_t>(k);
        const double sx = (k % n + unit(key * 4 + 0)) / n;
        const double sy = (k / n + unit(key * 4 + 1)) / n;
        // The sun sample takes its stratum in a scrambled order so it does not follow the
        // sub-pixel position.
        const int sk = static_cast<int>((static_cast<std::uint32_t>(k) * 7u + hash(pixel)) %
                                        static_cast<std::uint32_t>(n * n));
        double su = 2 * (sk % n + unit(key * 4 + 2)) / n - 1;
        double sv = 2 * (sk / n + unit(key * 4 + 3)) / n - 1;
        square_to_disc(su, sv);
        const Vec3 sun_dir = normalise(scene.sun_direction +
                                       (tracer.sun_u * su + tracer.sun_v * sv) * scene.sun_spread);
        // The frame is shown at 4:3, so a pixel is 1.2 times as tall as it is wide.
        const double px = ((x + sx) - Width / 2.0) / (Width / 2.0);
        const double py = (Height / 2.0 - (y + sy)) / (Height / 2.0) * 0.75;
        const Vec3 d = normalise(forward * scene.focal + right * px + up * py);
        sum = sum + tracer.trace(scene.camera_position, d, 0, sun_dir);
      }
      const double scale = scene.exposure / (n * n);
      double* o = &out[static_cast<std::size_t>(pixel) * 3];
      o[0] = tone(sum.x * scale);
      o[1] = tone(sum.y * scale);
      o[2] = tone(sum.z * scale);
    }
  }
  return out;
}

}  // namespace assetgen
