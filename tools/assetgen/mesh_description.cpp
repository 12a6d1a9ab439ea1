// Reading the mesh descriptions of data/: one statement a line, '#' starts a comment.
#include <cmath>
#include <sstream>
#include <vector>

#include "assetgen.h"
#include "mesh_models.h"

namespace assetgen::mesh {

namespace {

// Turns the text of a skull or body description into the structures the mesh generator works from.
// The text is first split into numbered lines of words; a parser then picks a branch by the first
// word and pulls the rest through a cursor that checks each value as it is taken. Bad input ends
// in a SourceError, so a caller gets a whole description or none. Rules that span several lines
// are checked after the last one, since only then is everything read.
struct Line {
  int number;
  std::vector<std::string> words;
};

std::vector<Line> split_lines(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string raw;
  // Counts raw lines, skipped ones included, so the number in an error matches the source file.
  for (int n = 1; std::getline(in, raw); ++n) {
    if (const auto hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    Line line{n, {}};
    for (std::string w; words >> w;) line.words.push_back(w);
    // Lines left empty are dropped here; the parsers rely on that when they read words[0]
    // unchecked.
    if (!line.words.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// A cursor over one line's words. It holds references only, so it must not outlive the file name
// and line it was made from. It starts at 1 because word 0 is the statement's keyword.
struct Reader {
  const std::string& file;
  const Line& line;
  std::size_t at = 1;

  [[noreturn]] void fail(const std::string& why) const {
    throw SourceError(file + ":" + std::to_string(line.number) + ": " + why);
  }
  double number() {
    if (at >= line.words.size()) fail("'" + line.words[0] + "' needs more numbers");
    const std::string& w = line.words[at++];
    std::size_t used = 0;
    double v = 0;
    try {
      v = std::stod(w, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // std::stod stops quietly at the first character it can't use: "12mm" gives 12 with used = 2,
    // and comparing that with the length 4 rejects it. A failed conversion leaves used at 0, which
    // no word's length equals.
    if (used != w.size()) fail("'" + w + "' is not a number");
    return v;
  }
  Vec3 vec() {
    // Separate declarators run left to right; calls passed as function arguments could be
    // evaluated in another order and swap the axes.
    const double x = number(), y = number(), z = number();
    return {x, y, z};
  }
  // Moves on only when the word matches, so an optional word can be tried and left for the next
  // test. Options must therefore come in the order they are tried.
  bool word(const std::string& w) {
    if (at < line.words.size() && line.words[at] == w) return ++at, true;
    return false;
  }
  void end() const {
    if (at != line.words.size()) fail("unexpected '" + line.words[at] + "'");
  }
};

// A row of separate teeth along a parabola, mirrored in y; each tooth is its own piece.
void add_teeth(Reader& r, std::vector<Piece>& pieces) {
  const double cell = r.number();
  const int count = static_cast<int>(r.number());
  const double front_x = r.number(), back_x = r.number(), half_width = r.number();
  const double z_root = r.number(), z_tip = r.number(), depth = r.number(), fill = r.number();
  const double grow = r.number();  // how much wider the back teeth are than the front ones
  r.end();
  if (count < 1 || count > 16) r.fail("a row holds 1..16 teeth a side");
  // The parabola meets front_x at y = 0 and back_x at y = half_width. With 100, 60 and 40, y = 20
  // gives t = 0.5 and x = 90.
  auto curve = [&](double y) {
    const double t = y / half_width;
    return Vec3{front_x - (front_x - back_x) * t * t, y, 0};
  };
  // Arc length along the parabola, sampled finely, so teeth sit at widths that add up.
  std::vector<double> arc{0};
  const int steps = 2000;
  for (int i = 1; i <= steps; ++i) {
    const Vec3 d = curve(half_width * i / steps) - curve(half_width * (i - 1) / steps);
    arc.push_back(arc.back() + std::sqrt(dot(d, d)));
  }
  double total_weight = 0;
  for (int i = 0; i < count; ++i) total_weight += 1.0 + grow * i / std::max(1, count - 1);
  double start = 0;
  for (int i = 0; i < count; ++i) {
    // Each tooth's share of the arc. Three teeth with grow 0.5 weigh 1, 1.25 and 1.5, so an arc of
    // 75 splits into 20, 25 and 30. The max keeps a single tooth from dividing by zero.
    const double share = (1.0 + grow * i / std::max(1, count - 1)) / total_weight * arc.back();
    const double middle = start + share / 2;
    start += share;
    int k = 0;
    while (k < steps && arc[static_cast<std::size_t>(k) + 1] < middle) ++k;
    const Vec3 c = curve(half_width * k / steps);
    const Vec3 c2 = curve(half_width * (k + 1) / steps);
    Vec3 tangent = c2 - c;
    tangent = tangent * (1.0 / std::sqrt(dot(tangent, tangent)));
    const double width = share * fill;
    // The smaller of width and depth sets the radius, and two capsules set apart along the curve
    // make up the rest: width 10 and depth 6 give radius 3 and offsets of 2 either way, 10 across.
    const double radius = std::min(width, depth) / 2;
    const Vec3 along = tangent * std::max(0.0, width / 2 - radius);
    // Root end and tip end; the tip is rounded by the capsule's radius.
    const double zr = z_root, zt = z_tip + (z_tip < z_root ? radius : -radius);
    for (int side = 0; side < 2; ++side) {
      Piece tooth;
      tooth.name = "tooth";
      tooth.cell = cell;
      const double s = side == 0 ? 1.0 : -1.0;
      const Vec3 centre{c.x, c.y * s, 0};
      const Vec3 dir{along.x, along.y * s, 0};
      for (double e : {-1.0, 1.0}) {
        ShapeStep step;
        step.primitive = Primitive::Capsule;
        step.a = centre + dir * e + Vec3{0, 0, zr};
        step.b = centre + dir * e + Vec3{0, 0, zt};
        step.radius = radius;
        step.blend = radius * 0.5;
        tooth.steps.push_back(step);
      }
      pieces.push_back(tooth);
      // A tooth centred on y = 0 is its own mirror image, so a second copy would coincide with it.
      if (c.y * s == 0) break;
    }
  }
}

}  // namespace

// Shape steps and openings attach to the latest piece, so line order matters. A teeth line appends
// pieces too, so a new piece line must come before further steps unless they are meant for the
// last tooth.
SkullDescription parse_skull(const std::string& text, const std::string& file) {
  SkullDescription skull;
  bool have_eye = false, have_patch = false;
  for (const Line& line : split_lines(text)) {
    Reader r{file, line};
    const std::string& what = line.words[0];
    if (what == "piece") {
      if (line.words.size() != 3) r.fail("piece NAME CELL");
      // Skips the name, which number() would reject.
      r.at = 2;
      Piece p;
      p.name = line.words[1];
      p.cell = r.number();
      if (p.cell < 1) r.fail("the grid cell must be at least 1");
      skull.pieces.push_back(p);
    } else if (what == "add" || what == "cut" || what == "keep") {
      if (skull.pieces.empty()) r.fail("a shape step needs a piece first");
      ShapeStep s;
      s.combine = what == "add" ? Combine::Add : what == "cut" ? Combine::Cut : Combine::Keep;
      if (r.word("ellipsoid")) {
        s.primitive = Primitive::Ellipsoid;
        s.a = r.vec();
        s.b = r.vec();
        if (s.b.x <= 0 || s.b.y <= 0 || s.b.z <= 0) r.fail("radii must be positive");
      } else if (r.word("capsule")) {
        s.primitive = Primitive::Capsule;
        s.a = r.vec();
        s.b = r.vec();
        s.radius = r.number();
      } else if (r.word("box")) {
        s.primitive = Primitive::Box;
        s.a = r.vec();
        s.b = r.vec();
        s.radius = r.number();
      } else {
        r.fail("expected ellipsoid, capsule or box");
      }
      // Blend is tried before mirror; written the other way round, blend is left over and end()
      // fails.
      if (r.word("blend")) s.blend = r.number();
      s.mirror = r.word("mirror");
      r.end();
      skull.pieces.back().steps.push_back(s);
    } else if (what == "open") {
      if (skull.pieces.empty()) r.fail("an opening needs a piece first");
      OpenRegion o;
      o.centre = r.vec();
      o.radii = r.vec();
      o.mirror = r.word("mirror");
      r.end();
      skull.pieces.back().openings.push_back(o);
    } else if (what == "teeth") {
      add_teeth(r, skull.pieces);
    } else if (what == "eye") {
      skull.eye_centre = r.vec();
      skull.eye_radius = r.number();
      r.end();
      have_eye = true;
    } else if (what == "short-in-x") {
      skull.x_extent_weight = r.number();
      if (skull.x_extent_weight < 0) r.fail("the weight must not be negative");
      r.end();
    } else if (what == "patch") {
      skull.patch_point = r.vec();
      r.end();
      have_patch = true;
    } else {
      r.fail("unknown statement '" + what + "'");
    }
  }
  // Teeth pass this as well, their steps keeping the default Add. The empty test must come first,
  // as front() needs an element.
  for (const Piece& p : skull.pieces)
    if (p.steps.empty() || p.steps.front().combine != Combine::Add)
      throw SourceError(file + ": piece " + p.name + " must start with an 'add'");
  // Flags record that the lines were seen, since a value of zero could not tell that.
  if (!have_eye || !have_patch) throw SourceError(file + ": needs an 'eye' and a 'patch' line");
  return skull;
}

BodyDescription parse_body(const std::string& text, const std::string& file) {
  BodyDescription body;
  for (const Line& line : split_lines(text)) {
    Reader r{file, line};
    const std::string& what = line.words[0];
    if (what == "sides") body.sides = static_cast<int>(r.number());
    else if (what == "ring") body.rings.push_back({r.number(), r.number()});
    else if (what == "length") body.length = r.number();
    else if (what == "bend") body.bend = r.number();
    else if (what == "flatten") body.flatten = r.number();
    else r.fail("unknown statement '" + what + "'");
    // One check serves every branch, so each must consume exactly its own numbers.
    r.end();
  }
  if (body.sides < 3 || body.rings.size() < 2 || body.length <= 0)
    throw SourceError(file + ": needs 'sides' (3 or more), two or more 'ring' lines and 'length'");
  return body;
}

}  // namespace assetgen::mesh
