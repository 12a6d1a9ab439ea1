// The contact sheet of fonts, texts and picture, at 1x as the show's frames would look:
// fonts.png (both glyph sets), every title pair as held, the title's trails in motion, the
// three pages, and the picture. Previews only; nothing here reaches the assets.
#include <cmath>
#include <fstream>
#include <iterator>

#include "fonts.h"

namespace assetgen {
namespace {

constexpr int PanelW = 320, PanelH = 200, Gutter = 8, Columns = 2;

struct Panel {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(PanelW * PanelH, 0);
  std::array<std::uint8_t, 768> palette{};  // 6-bit
};

Panel title_panel() {
  Panel p;
  for (int i = 0; i < 48; ++i) p.palette[240 * 3 + i] = BigFontPalette[i];
  p.palette[255 * 3] = p.palette[255 * 3 + 1] = p.palette[255 * 3 + 2] = 0;
  p.palette[1] = p.palette[2] = 16;  // the title's sea-green background
  return p;
}

Panel page_panel() {
  Panel p;
  for (int k = 0; k < 3; ++k) {
    p.palette[254 * 3 + k] = 32;
    p.palette[255 * 3 + k] = 63;
  }
  return p;
}

void age(std::vector<std::uint8_t>& frame) {
  for (auto& v : frame)
    if (v) v = static_cast<std::uint8_t>(v + 1);
}

// One frame part-way through a pair: the bounce, then the slide-in, as the title plays them.
Panel title_in_motion(const Bytes& big, const Bytes& line1, const Bytes& line2, int bounce_frames,
                      int slide_frames) {
  Panel p = title_panel();
  int phase = 192;
  for (int f = 0; f < bounce_frames; ++f, phase = (phase + 2) & 255) {
    age(p.pixels);
    const double s = std::round(127 * std::sin(2 * 3.14159265358979 * (phase + 1) / 255));
    set_big_string(&p.pixels, 20, 100 + static_cast<int>(s), line1, big);
  }
  for (int f = 0, x2 = 400; f < slide_frames; ++f, x2 -= 8) {
    age(p.pixels);
    set_big_string(&p.pixels, 20, 10, line1, big);
    set_big_string(&p.pixels, x2, 110, line2, big);
  }
  return p;
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint8_t to8(std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); }

void write_sheet(const std::filesystem::path& path, const std::vector<Panel>& panels) {
  const int rows = static_cast<int>((panels.size() + Columns - 1) / Columns);
  const int w = Columns * PanelW + (Columns + 1) * Gutter, h = rows * PanelH + (rows + 1) * Gutter;
  Bytes rgb(static_cast<std::size_t>(w * h * 3), 96);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const int ox = Gutter + static_cast<int>(i % Columns) * (PanelW + Gutter);
    const int oy = Gutter + static_cast<int>(i / Columns) * (PanelH + Gutter);
    for (int y = 0; y < PanelH; ++y)
      for (int x = 0; x < PanelW; ++x) {
        const std::uint8_t v = panels[i].pixels[y * PanelW + x];
        for (int k = 0; k < 3; ++k)
          rgb[((oy + y) * w + ox + x) * 3 + k] = to8(panels[i].palette[v * 3 + k]);
      }
  }
  write_png_rgb(path, w, h, rgb);
}

}  // namespace

void write_font_contact_sheet(const Context& ctx, const Bytes& big_font, const Bytes& small_font,
                              const CompiledTexts& texts) {
  std::vector<Panel> panels;
  // Every glyph of each font, in index order.
  Panel big_sheet = title_panel();
  for (int g = 0; g < BigGlyphs; ++g) {
    const Bytes one = {static_cast<std::uint8_t>(g), 255};
    set_big_string(&big_sheet.pixels, 16 + (g % 8) * 36, 16 + (g / 8) * 28, one, big_font);
  }
  panels.push_back(big_sheet);
  Panel small_sheet = page_panel();
  for (int g = 0; g < SmallGlyphs; ++g) {
    const Bytes one = {static_cast<std::uint8_t>(g), 255};
    set_small_string(&small_sheet.pixels, 20 + (g % 11) * 26, 30 + (g / 11) * 30, one, small_font);
  }
  panels.push_back(small_sheet);

  // The title pairs as they hold, then pair 1 in motion: the bounce's trail and the slide-in's.
  for (int pair = 0; pair < 4; ++pair) {
    Panel p = title_panel();
    for (int line = 0; line < 2; ++line) {
      const TextSlot& where = TextSlots[pair * 2 + line];
      set_big_string(&p.pixels, where.column, where.row, texts.title[pair * 2 + line], big_font);
    }
    panels.push_back(p);
  }
  panels.push_back(title_in_motion(big_font, texts.title[0], texts.title[1], 60, 0));
  panels.push_back(title_in_motion(big_font, texts.title[6], texts.title[7], 112, 30));

  for (int page = 0; page < 3; ++page) {
    Panel p = page_panel();
    for (int i = 0; i < 8; ++i) {
      const TextSlot& where = TextSlots[8 + i];
      if (where.group == page + 1)
        set_small_string(&p.pixels, where.column, where.row, texts.page[i], small_font);
    }
    panels.push_back(p);
  }

  // The picture, when it has been made in this run or before.
  const Bytes picture = read_file(ctx.out_dir / "picture.bin");
  if (picture.size() == 64000 + 768) {
    Panel p;
    for (int x = 0; x < 320; ++x)
      for (int y = 0; y < 200; ++y) p.pixels[y * 320 + x] = picture[200 * x + y];
    std::copy(picture.begin() + 64000, picture.end(), p.palette.begin());
    panels.push_back(p);
  }
  write_sheet(ctx.preview_dir / "contact_sheet.png", panels);
}

}  // namespace assetgen
