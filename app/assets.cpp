/*
 * Presents the compiled-in byte arrays as read-only views, built once on first use without
 * copying, and finds strings inside the glyph tables by scanning for their 255 terminators.
 */
#include "app/assets.h"

#include "mode13_assets_data.h"

namespace mode13 {

namespace {
// 34,560 bytes; the palette view starts at this offset in the same array.
constexpr std::size_t BigFontGlyphBytes = 48 * 720;
}

const EmbeddedAssets& embedded_assets() {
  static const EmbeddedAssets assets{
      {asset_picture_bin, asset_picture_bin_size},
      {asset_big_font_bin, BigFontGlyphBytes},
      {asset_big_font_bin + BigFontGlyphBytes, asset_big_font_bin_size - BigFontGlyphBytes},
      {asset_small_font_bin, asset_small_font_bin_size},
      {asset_title_strings_bin, asset_title_strings_bin_size},
      {asset_page_strings_bin, asset_page_strings_bin_size},
      {asset_module_mod, asset_module_mod_size},
      {asset_meshes_bin, asset_meshes_bin_size},
      {asset_tunnel_palette_bin, asset_tunnel_palette_bin_size},
  };
  return assets;
}

ConstBytes glyph_string_at(ConstBytes table, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] != 255) continue;
    if (index == 0) return table.subspan(start, i - start + 1);
    --index;
    start = i + 1;
  }
  // Bytes after the last 255 count as no string.
  return {};
}

}  // namespace mode13
