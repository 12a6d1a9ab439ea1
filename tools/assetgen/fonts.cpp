// PLACEHOLDER until the font generator lands: empty glyphs and one-glyph strings.
#include "assetgen.h"
namespace assetgen {
void generate_fonts_and_texts(const Context& ctx) {
  ctx.write_asset("big_font.bin", Bytes(48 * 720 + 48, 0));
  ctx.write_asset("small_font.bin", Bytes(44 * 182, 0));
  Bytes strings;
  for (int i = 0; i < 8; ++i) { strings.push_back(0); strings.push_back(255); }
  ctx.write_asset("title_strings.bin", strings);
  ctx.write_asset("page_strings.bin", strings);
}
}  // namespace assetgen
