#pragma once
// The asset generator: one deterministic program that writes every file of assets/ from the
// editable descriptions in tools/assetgen/data/. Each generator lives in its own file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace assetgen {

using Bytes = std::vector<std::uint8_t>;

struct Context {
  std::filesystem::path data_dir;     // the editable sources (tools/assetgen/data)
  std::filesystem::path out_dir;      // where the asset files go (assets/)
  std::filesystem::path preview_dir;  // empty unless previews were asked for

  std::string read_text(const std::string& name) const;  // a file of data_dir
  void write_asset(const std::string& name, std::span<const std::uint8_t> bytes) const;
  bool previews() const { return !preview_dir.empty(); }
};

// A bad description: the message names the file and line.
struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Generators, one asset group each. Every one writes its files with Context::write_asset and,
// when previews are asked for, its preview PNGs into preview_dir.
void generate_picture(const Context& ctx);  // picture.bin
void generate_fonts_and_texts(
    const Context& ctx);  // big_font.bin, small_font.bin, title_strings.bin, page_strings.bin
void generate_meshes(const Context& ctx);          // meshes.bin
void generate_module(const Context& ctx);          // module.mod
void generate_tunnel_palette(const Context& ctx);  // tunnel_palette.bin

// PNG output for previews and contact sheets (libspng).
void write_png_rgb(const std::filesystem::path& path, int width, int height,
                   std::span<const std::uint8_t> rgb);
void write_png_rgba(const std::filesystem::path& path, int width, int height,
                    std::span<const std::uint8_t> rgba);
// The program's icon for desktops and packages (not one of assets/): a 256 x 256 RGBA PNG.
void write_icon(const std::filesystem::path& path);
// 8-bit indexed with a palette of 6-bit components (v stored as (v * 255 + 31) / 63).
void write_png_indexed(const std::filesystem::path& path, int width, int height,
                       std::span<const std::uint8_t> pixels,
                       std::span<const std::uint8_t> palette6);

}  // namespace assetgen
