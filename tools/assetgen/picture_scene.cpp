// Reads the picture's scene: one statement a line, `kind key values key values ...`.
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "picture.h"

namespace assetgen {
namespace {

// Turns scene text into a PictureScene in two passes. parse_picture_scene splits the text into
// lines, parse_statement breaks each one into a kind, an optional name and keyed numbers, and a
// Reader checks those values for the read_ function of that kind. Spheres wait in a list until the
// last line is read, because their material names become indexes into the finished material list.
// Each rejected input leaves through fail as a SourceError, so a caller never receives a
// half-filled scene.
struct Statement {
  std::string kind;
  std::string name;  // the first word after `material`, `sphere`'s material
  std::map<std::string, std::vector<double>> values;
  int line = 0;
};

// Callers rely on this never returning: Reader::get, for one, dereferences its iterator straight
// after the check that calls it.
[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  throw SourceError(file + ":" + std::to_string(line) + ": " + what);
}

// How many numbers follow each key.
int key_arity(const std::string& key) {
  static const std::map<std::string, int> arity = {
      {"position", 3}, {"target", 3},   {"focal", 1},     {"direction", 3}, {"colour", 3},
      {"spread", 1},   {"zenith", 3},   {"horizon", 3},   {"ground", 3},    {"level", 1},
      {"distance", 1}, {"height", 1},   {"tile", 1},      {"colour2", 3},   {"reflect", 1},
      {"diffuse", 1},  {"specular", 1}, {"shininess", 1}, {"refract", 1},   {"centre", 3},
      {"radius", 1},   {"exposure", 1}, {"samples", 1},   {"tint", 1},      {"cover", 1},
      {"scale", 1},
  };
  const auto it = arity.find(key);
  return it == arity.end() ? -1 : it->second;
}

double parse_number(const std::string& word, const std::string& file, int line) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  // strtod stops at the first character it can't use, so the whole word must be consumed: "1e5"
  // passes, while "3x" leaves end on the x and fails.
  if (word.empty() || *end != '\0') fail(file, line, "'" + word + "' is not a number");
  return v;
}

Statement parse_statement(const std::string& text, const std::string& file, int line) {
  std::istringstream in(text);
  Statement s;
  s.line = line;
  in >> s.kind;
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  // One cursor runs through name, keys and numbers, so every word is consumed exactly once.
  std::size_t i = 0;
  if (s.kind == "material" || s.kind == "sphere") {
    // A key in the name's place means the name was left out, as in "sphere centre 0 1 0". It
    // follows that no material can be named after a key.
    if (words.empty() || key_arity(words[0]) >= 0)
      fail(file, line, s.kind + " needs a material name first");
    s.name = words[i++];
  }
  while (i < words.size()) {
    const std::string key = words[i++];
    const int n = key_arity(key);
    if (n < 0) fail(file, line, "unknown key '" + key + "'");
    if (s.values.count(key)) fail(file, line, "'" + key + "' given twice");
    std::vector<double> v;
    // Takes exactly n words, so the readers may index the vector without checking its size. With a
    // number short, as in "centre 1 2 radius 3", the word "radius" is taken as the third and fails
    // in parse_number.
    for (int k = 0; k < n; ++k) {
      if (i >= words.size())
        fail(file, line, "'" + key + "' needs " + std::to_string(n) + " numbers");
      v.push_back(parse_number(words[i++], file, line));
    }
    s.values[key] = v;
  }
  return s;
}

// Checked access to one statement. It holds references only, so the statement and the file name
// must outlive it.
struct Reader {
  const Statement& s;
  const std::string& file;

  bool has(const std::string& key) const { return s.values.count(key) != 0; }
  const std::vector<double>& get(const std::string& key) const {
    const auto it = s.values.find(key);
    if (it == s.values.end()) fail(file, s.line, s.kind + " needs '" + key + "'");
    return it->second;
  }
  double number(const std::string& key, double lo, double hi) const {
    const double v = get(key)[0];
    // Both ends are allowed. Written as a negated "inside" test so that NaN, for which every
    // comparison is false, is rejected too.
    if (!(v >= lo && v <= hi))
      fail(file, s.line,
           "'" + key + "' must lie in " + std::to_string(lo) + " .. " + std::to_string(hi));
    return v;
  }
  // The fallback is returned as it is, without the range check.
  double number_or(const std::string& key, double lo, double hi, double fallback) const {
    return has(key) ? number(key, lo, hi) : fallback;
  }
  int whole_or(const std::string& key, int lo, int hi, int fallback) const {
    const double v = number_or(key, lo, hi, fallback);
    // 4 and 4.0 pass, 2.5 fails. The range check has already run on a given value, so the cast
    // below can't overflow with the int bounds.
    if (v != std::floor(v)) fail(file, s.line, "'" + key + "' must be a whole number");
    return static_cast<int>(v);
  }
  Vec3 vec(const std::string& key) const {
    const auto& v = get(key);
    return {v[0], v[1], v[2]};
  }
  // There is no upper limit: lights may be brighter than 1.
  Vec3 colour(const std::string& key) const {
    const Vec3 c = vec(key);
    if (c.x < 0 || c.y < 0 || c.z < 0) fail(file, s.line, "'" + key + "' must not be negative");
    return c;
  }
  // Catches keys that exist but belong to another kind: "fog radius 3" gets through
  // parse_statement and fails here.
  void only(std::initializer_list<const char*> allowed) const {
    for (const auto& [key, v] : s.values) {
      bool ok = false;
      for (const char* a : allowed) ok = ok || key == a;
      if (!ok) fail(file, s.line, s.kind + " takes no '" + key + "'");
    }
  }
};

// Scales to unit length, which the tracer's dot products with the sun direction depend on: (0, 3,
// 4) becomes (0, 0.6, 0.8). Zero length is refused before it would divide by zero.
Vec3 normalised(Vec3 v, const std::string& file, int line) {
  const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len == 0) fail(file, line, "a direction must not be zero");
  return {v.x / len, v.y / len, v.z / len};
}

// One reader per statement kind; each names the keys it takes, then fills its part of the scene.
void read_camera(const Reader& r, PictureScene& scene) {
  r.only({"position", "target", "focal", "exposure", "samples"});
  scene.camera_position = r.vec("position");
  scene.camera_target = r.vec("target");
  scene.focal = r.number("focal", 0.2, 10);
  scene.exposure = r.number_or("exposure", 0.05, 20, 1);
  // The count is per axis, so the default 4 means 16 rays a pixel. The limit of 8 gives 64,
  // exactly the span of sample keys trace_picture reserves for each pixel; more would make
  // neighbouring pixels share random numbers.
  scene.samples = r.whole_or("samples", 1, 8, 4);
}

void read_sun(const Reader& r, PictureScene& scene) {
  r.only({"direction", "colour", "spread"});
  scene.sun_direction = normalised(r.vec("direction"), r.file, r.s.line);
  scene.sun_colour = r.colour("colour");
  scene.sun_spread = r.number("spread", 0, 0.5);
}

void read_sky(const Reader& r, PictureScene& scene) {
  r.only({"zenith", "horizon", "ground", "level"});
  scene.sky_zenith = r.colour("zenith");
  scene.sky_horizon = r.colour("horizon");
  scene.sky_ground = r.colour("ground");
  scene.ambient = r.number("level", 0, 4);
}

// The one optional single statement. Without it cloud_cover stays 0 and the tracer skips the cloud
// layer.
void read_clouds(const Reader& r, PictureScene& scene) {
  r.only({"height", "scale", "cover"});
  scene.cloud_height = r.number("height", 1, 1e5);
  scene.cloud_scale = r.number("scale", 1, 1e5);
  scene.cloud_cover = r.number("cover", 0, 1);
}

void read_fog(const Reader& r, PictureScene& scene) {
  r.only({"distance"});
  // The lower bound keeps the haze share t² / (t² + distance²) from dividing zero by zero.
  scene.fog_distance = r.number("distance", 1, 1e6);
}

void read_floor(const Reader& r, PictureScene& scene) {
  r.only({"height", "tile", "colour", "colour2", "reflect"});
  scene.floor_height = r.number("height", -1e3, 1e3);
  // The floor pattern divides by the tile size, so it has to stay above zero.
  scene.floor_tile = r.number("tile", 0.01, 1e3);
  scene.floor_colour_a = r.colour("colour");
  scene.floor_colour_b = r.colour("colour2");
  scene.floor_reflect = r.number("reflect", 0, 1);
}

void read_material(const Reader& r, PictureScene& scene) {
  r.only({"colour", "diffuse", "specular", "shininess", "reflect", "refract", "tint"});
  // Names must be unique because read_sphere finds materials by name alone.
  for (const auto& m : scene.materials)
    if (m.name == r.s.name)
      fail(r.file, r.s.line, "material '" + r.s.name + "' is already defined");
  PictureMaterial m;
  m.name = r.s.name;
  m.colour = r.colour("colour");
  m.diffuse = r.number_or("diffuse", 0, 4, 1);
  m.specular = r.number_or("specular", 0, 10, 0);
  m.shininess = r.whole_or("shininess", 1, 1000, 16);
  m.reflect = r.number_or("reflect", 0, 1, 0);
  m.refract = r.number_or("refract", 0, 3, 0);
  m.tint = r.number_or("tint", 0, 1, 0);
  // The range above admits 0 to 3, but 0 is the mark for opaque, so the gap between 0 and 1 is
  // closed here: 0.5 fails, 1.5 is glass.
  if (m.refract != 0 && m.refract < 1) fail(r.file, r.s.line, "'refract' must be 0 or at least 1");
  scene.materials.push_back(m);
}

// Spheres may name materials defined further down, so they are read once the file has been.
void read_sphere(const Reader& r, PictureScene& scene) {
  PictureSphere sp;
  sp.centre = r.vec("centre");
  sp.radius = r.number("radius", 1e-3, 1e4);
  // -1 marks "not found" and never reaches the scene, since the check after the search throws
  // first.
  sp.material = -1;
  for (std::size_t m = 0; m < scene.materials.size(); ++m)
    if (scene.materials[m].name == r.s.name) sp.material = static_cast<int>(m);
  if (sp.material < 0) fail(r.file, r.s.line, "no material named '" + r.s.name + "'");
  scene.spheres.push_back(sp);
}

using StatementReader = void (*)(const Reader&, PictureScene&);

// The statements that may appear once, each with its reader.
const std::map<std::string, StatementReader>& single_statements() {
  static const std::map<std::string, StatementReader> readers = {
      {"camera", read_camera}, {"sun", read_sun}, {"sky", read_sky},
      {"clouds", read_clouds}, {"fog", read_fog}, {"floor", read_floor},
  };
  return readers;
}

}  // namespace

// Line numbers start at 1 and count blank and comment lines too. Faults that show only at the end
// of the text, such as a missing statement, are reported on the last line.
PictureScene parse_picture_scene(const std::string& text, const std::string& file) {
  PictureScene scene;
  std::map<std::string, int> seen;  // the line of each single statement
  std::istringstream in(text);
  int line = 0;
  std::vector<Statement> spheres;
  for (std::string raw; std::getline(in, raw);) {
    ++line;
    const auto hash = raw.find('#');
    if (hash != std::string::npos) raw.erase(hash);
    // The carriage return counts as blank, so files with CRLF line ends read the same.
    if (raw.find_first_not_of(" \t\r") == std::string::npos) continue;
    const Statement s = parse_statement(raw, file, line);
    const Reader r{s, file};
    // Materials and spheres may repeat; any other kind is noted with its line so that a second one
    // can point back to the first. Unknown kinds are noted as well, but fail further down.
    if (s.kind != "material" && s.kind != "sphere") {
      if (seen.count(s.kind))
        fail(file, line, s.kind + " is already given on line " + std::to_string(seen[s.kind]));
      seen[s.kind] = line;
    }
    const auto single = single_statements().find(s.kind);
    if (single != single_statements().end()) {
      single->second(r, scene);
    } else if (s.kind == "material") {
      read_material(r, scene);
    } else if (s.kind == "sphere") {
      // Keys are checked at once, while the values wait for read_sphere; a bad radius is therefore
      // reported only after all other lines have passed. The statement is copied because the
      // original ends with this iteration.
      r.only({"centre", "radius"});
      spheres.push_back(s);
    } else {
      fail(file, line, "unknown statement '" + s.kind + "'");
    }
  }
  for (const char* required : {"camera", "sun", "sky", "fog", "floor"})
    if (!seen.count(required)) fail(file, line, std::string("the scene has no ") + required);
  // Runs after the loop, when the material list is complete and its indexes are final. Spheres
  // keep their order in the file.
  for (const auto& s : spheres) read_sphere(Reader{s, file}, scene);
  if (scene.spheres.empty()) fail(file, line, "the scene has no sphere");
  return scene;
}

}  // namespace assetgen
