#pragma once
// The show's embedded assets, compiled into the program from assets/ and read in place.
#include <cstdint>
#include <span>

namespace mode13 {

using ConstBytes = std::span<const std::uint8_t>;

struct EmbeddedAssets {
  ConstBytes picture_image;  // PictureImage: 64000 pixels in column order, then 768 palette bytes
  ConstBytes big_font;       // BigFont: 48 glyphs of 36 x 20 bytes
  ConstBytes big_font_palette;      // BigFontPalette: 16 entries for palette entries 240..255
  ConstBytes small_font;            // SmallFont: 44 glyphs of 13 x 14 bytes
  ConstBytes title_strings;         // TitleStrings: 8 glyph strings, each ended by 255
  ConstBytes page_strings;          // PageStrings: 8 glyph strings, each ended by 255
  ConstBytes embedded_module;       // EmbeddedModule: the 15070-byte module file
  ConstBytes meshes;                // LargeMesh then SmallMesh: faces, then x, y, z arrays, each
  ConstBytes tunnel_palette_table;  // TunnelPaletteTable: 256 entries of (red, green, blue)
};

const EmbeddedAssets& embedded_assets();

// String number `index` of a glyph-string table, up to and including its ending 255; empty if
// the table has fewer strings.
ConstBytes glyph_string_at(ConstBytes table, std::size_t index);

}  // namespace mode13
