// assetgen [--data DIR] [--out DIR] [--preview DIR] [--only NAME] | assetgen --icon FILE
// Writes every asset file; the same sources always give the same bytes. --icon writes only the
// program's icon, which the build makes for installing.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <utility>

#include "assetgen.h"

namespace assetgen {

// Reads in binary mode, so line endings reach the parsers unchanged. An empty file gives an empty
// string, not an error.
std::string Context::read_text(const std::string& name) const {
  std::ifstream in(data_dir / name, std::ios::binary);
  if (!in) throw SourceError((data_dir / name).string() + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the output directory when needed and replaces an existing file of that name.
void Context::write_asset(const std::string& name, std::span<const std::uint8_t> bytes) const {
  std::filesystem::create_directories(out_dir);
  const auto path = out_dir / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to a stream that did not open leaves it in the
  // failed state.
  if (!out) throw std::runtime_error(path.string() + ": cannot be written");
}

}  // namespace assetgen

// Reads the options, then runs the generators in table order. Exit status is 2 for a wrong command
// line, including an unknown --only name, and 1 when a generator or the icon throws.
int main(int argc, char** argv) {
  using namespace assetgen;
  Context ctx;
  ctx.data_dir = ASSETGEN_DEFAULT_DATA_DIR;
  ctx.out_dir = ASSETGEN_DEFAULT_OUT_DIR;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and moves the loop's own `i` past it, so the
    // value is not read as an option in turn.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "assetgen: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--data") ctx.data_dir = value();
    else if (arg == "--out") ctx.out_dir = value();
    else if (arg == "--preview") ctx.preview_dir = value();
    else if (arg == "--only") only = value();
    else if (arg == "--icon") {
      // Acts at once and leaves: arguments after the icon's path are not looked at, and no
      // generator runs.
      const std::string icon = value();
      try {
        write_icon(icon);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "assetgen: %s\n", e.what());
        return 1;
      }
      return 0;
    } else {
      std::fprintf(
          stderr,
          "usage: assetgen [--data DIR] [--out DIR] [--preview DIR] [--only NAME] | --icon FILE\n");
      return 2;
    }
  }
  // The order matters: the picture comes before the fonts, whose contact sheet reads picture.bin
  // back from the output directory.
  const std::pair<const char*, void (*)(const Context&)> generators[] = {
      {"picture", generate_picture},       {"fonts", generate_fonts_and_texts},
      {"meshes", generate_meshes},         {"module", generate_module},
      {"tunnel", generate_tunnel_palette},
  };
  try {
    if (ctx.previews()) std::filesystem::create_directories(ctx.preview_dir);
    bool ran = false;
    for (const auto& [name, generate] : generators) {
      // `only` is a std::string, so this compares text and not pointers. An empty name selects
      // every generator.
      if (!only.empty() && only != name) continue;
      generate(ctx);
      ran = true;
    }
    // Without --only every entry runs, so this is reached only by a name that is not in the table.
    if (!ran) {
      std::fprintf(stderr, "assetgen: no generator named %s\n", only.c_str());
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "assetgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
