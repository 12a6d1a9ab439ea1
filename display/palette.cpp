/*
 * Packs colours as red, green, blue bytes and hands them to write_palette_entries with the first
 * entry and the number of entries.
 */
#include "display/palette.h"

namespace mode13 {

void set_text_colours(Vga& vga) {
  static constexpr std::uint8_t colours[6] = {32, 32, 32, 63, 63, 63};
  write_palette_entries(vga, TextShadowEntry, 2, colours);
}

void set_palette_entry(Vga& vga, std::uint8_t entry, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue) {
  const std::uint8_t rgb[3] = {red, green, blue};
  write_palette_entries(vga, entry, 1, rgb);
}

}  // namespace mode13
