// big_font.bin, small_font.bin, title_strings.bin and page_strings.bin, from the font designs
// and the texts in data/.
#include "fonts.h"

namespace assetgen {

// Parses both designs, renders them to glyph bytes, compiles the texts against both, and only then
// writes the four assets. A fault in a source therefore throws before this function has replaced
// an asset.
void generate_fonts_and_texts(const Context& ctx) {
  auto path = [&](const char* name) { return (ctx.data_dir / name).string(); };
  const FontDesign big = parse_font_design(ctx.read_text("big_font.txt"), path("big_font.txt"),
                                           BigGlyphs, BigDesignWidth, BigDesignHeight);
  const FontDesign small =
      parse_font_design(ctx.read_text("small_font.txt"), path("small_font.txt"), SmallGlyphs,
                        SmallWidth, SmallHeight);
  // Rendering has to precede the texts, because compile_texts measures real ink in these bytes.
  const Bytes big_glyphs = render_big_font(big);
  const Bytes small_glyphs = render_small_font(small);
  const CompiledTexts texts = compile_texts(ctx.read_text("texts.txt"), path("texts.txt"), big,
                                            small, big_glyphs, small_glyphs);

  // The palette goes onto a copy, 34560 glyph bytes plus 48, while `big_glyphs` stays bare for the
  // preview.
  Bytes big_file = big_glyphs;
  big_file.insert(big_file.end(), BigFontPalette.begin(), BigFontPalette.end());
  ctx.write_asset("big_font.bin", big_file);
  ctx.write_asset("small_font.bin", small_glyphs);
  // The strings are joined without lengths or offsets; a reader finds the next one by the 255 that
  // ends each. The slot lengths make this 55 bytes of titles and 150 of pages.
  Bytes title, page;
  for (const auto& s : texts.title) title.insert(title.end(), s.begin(), s.end());
  for (const auto& s : texts.page) page.insert(page.end(), s.begin(), s.end());
  ctx.write_asset("title_strings.bin", title);
  ctx.write_asset("page_strings.bin", page);

  if (ctx.previews()) write_font_contact_sheet(ctx, big_glyphs, small_glyphs, texts);
}

}  // namespace assetgen
