#pragma once
// The picture: a scene read from text, ray-traced to true colour, then fitted to a 256-entry
// 6-bit palette. Only +, -, *, / and sqrt are used on floating point anywhere on this road, so
// every machine that rounds IEEE doubles the same way makes the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "assetgen.h"

namespace assetgen {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct PictureMaterial {
  std::string name;
  Vec3 colour;          // linear reflectance
  double diffuse = 1;   // weight of the lit surface colour
  double specular = 0;  // highlight strength
  int shininess = 16;   // highlight exponent
  double reflect = 0;   // mirror share seen head-on (rises toward grazing angles)
  double refract = 0;   // index of refraction; 0 = opaque
  double tint = 0;      // how much the surface colours its mirror image (metals: 1)
};

struct PictureSphere {
  Vec3 centre;
  double radius = 1;
  int material = 0;  // index into PictureScene::materials
};

struct PictureScene {
  Vec3 camera_position, camera_target;
  double focal = 1.5;  // distance to a screen two units wide
  Vec3 sun_direction;  // toward the sun, normalised
  Vec3 sun_colour;
  double sun_spread = 0.02;  // radius of the sun's disc, as a tangent
  Vec3 sky_zenith, sky_horizon, sky_ground;
  double ambient = 0.3;
  double cloud_height = 400, cloud_scale = 300;  // the cloud layer and the size of its puffs
  double cloud_cover = 0;                        // share of the sky covered, 0 = clear
  double fog_distance = 50;  // half of the light is lost to haze at this distance
  double floor_height = 0;
  double floor_tile = 1;
  Vec3 floor_colour_a, floor_colour_b;
  double floor_reflect = 0;
  double exposure = 1;
  int samples = 4;  // per pixel and axis
  std::vector<PictureMaterial> materials;
  std::vector<PictureSphere> spheres;
};

// Reads the scene; throws SourceError naming `file` and the line for anything it cannot use.
PictureScene parse_picture_scene(const std::string& text, const std::string& file);

// Renders 320 x 200 pixels, row order, gamma-encoded RGB in 0..1, three doubles per pixel.
std::vector<double> trace_picture(const PictureScene& scene);

struct IndexedPicture {
  std::vector<std::uint8_t> pixels;   // 64000, row order
  std::vector<std::uint8_t> palette;  // 768, 6-bit, entry 0 the darkest
};

// Fits a palette to the image and dithers it onto that palette.
IndexedPicture quantise_picture(const std::vector<double>& rgb);

}  // namespace assetgen
