/*
 * Turns the embedded views into the bundles the 2D scenes take, checking the size of fonts,
 * palette and picture on the way.
 */
#include "app/scenes2d_assets.h"

#include <stdexcept>
#include <string>

#include "render3d/sine_table.h"

namespace mode13 {

namespace {

// Only a short asset throws; bytes past N are left out of the returned view.
template <std::size_t N>
std::span<const std::uint8_t, N> exactly(ConstBytes bytes, const char* what) {
  // The assets are compiled in; a short one is a build fault, not something to draw around.
  if (bytes.size() < N) throw std::logic_error(std::string("embedded asset too short: ") + what);
  return bytes.first<N>();
}

// A table with fewer than eight strings raises no error: its missing entries are assigned empty
// spans.
std::array<GlyphString, 8> glyph_strings(ConstBytes table) {
  std::array<GlyphString, 8> strings;
  for (std::size_t i = 0; i < strings.size(); ++i) strings[i] = glyph_string_at(table, i);
  return strings;
}

}  // namespace

TitleAssets title_assets(const EmbeddedAssets& assets) {
  return {exactly<BigFontBytes>(assets.big_font, "big font"),
          exactly<BigFontPaletteBytes>(assets.big_font_palette, "big font palette"),
          glyph_strings(assets.title_strings), SineTable};
}

PageAssets page_assets(const EmbeddedAssets& assets) {
  return {exactly<SmallFontBytes>(assets.small_font, "small font"),
          glyph_strings(assets.page_strings)};
}

// Pixels and palette stay one contiguous block, checked against their combined size.
PictureImageData picture_image(const EmbeddedAssets& assets) {
  return exactly<PicturePixelBytes + PicturePaletteBytes>(assets.picture_image, "picture");
}

}  // namespace mode13
