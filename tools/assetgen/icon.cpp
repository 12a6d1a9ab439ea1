// The program's icon: a VGA-dark rounded square with three shaded raster bars across it and "13" in
// blocky screen pixels over them, drawn at 256 x 256 with hard edges like the show's own pictures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "assetgen.h"

namespace assetgen {

namespace {

constexpr int Size = 256;
constexpr int Corner = 40;

// 5 x 7 glyphs, one row a string.
constexpr std::array<const char*, 7> One = {"..#..", ".##..", "..#..", "..#..",
                                            "..#..", "..#..", ".###."};
constexpr std::array<const char*, 7> Three = {"####.", "....#", "....#", ".###.",
                                              "....#", "....#", "####."};

bool inside_rounded_square(int x, int y) {
  const int cx = std::clamp(x, Corner, Size - 1 - Corner),
            cy = std::clamp(y, Corner, Size - 1 - Corner);
  const int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= Corner * Corner;
}

}  // namespace

void write_icon(const std::filesystem::path& path) {
  Bytes rgba(static_cast<std::size_t>(Size) * Size * 4, 0);
  const auto put = [&](int x, int y, int r, int g, int b) {
    std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * Size + x) * 4];
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    p[3] = 255;
  };
  // Bars in 4-pixel steps of a 6-bit ramp, as a palette fade would draw them.
  struct Bar {
    int centre, r, g, b;
  } bars[] = {{70, 63, 24, 8}, {128, 16, 56, 24}, {186, 20, 32, 63}};
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      if (!inside_rounded_square(x, y)) continue;
      int r = 4, g = 2, b = 12;  // the background, 6-bit
      for (const Bar& bar : bars) {
        const int d = std::abs((y / 4) * 4 - bar.centre);
        if (d >= 24) continue;
        const int level = 24 - d;  // 1..24
        r = bar.r * level / 24;
        g = bar.g * level / 24;
        b = bar.b * level / 24;
      }
      put(x, y, (r * 255 + 31) / 63, (g * 255 + 31) / 63, (b * 255 + 31) / 63);
    }
  // "13": 16-pixel blocks with a shadow one block down and right.
  constexpr int Block = 16, Left = (Size - 11 * Block) / 2, Top = (Size - 7 * Block) / 2;
  for (int pass = 0; pass < 2; ++pass) {
    const int shift = pass == 0 ? Block / 4 : 0;
    for (int glyph = 0; glyph < 2; ++glyph)
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
          if ((glyph == 0 ? One : Three)[row][col] != '#') continue;
          const int x0 = Left + (glyph * 6 + col) * Block + shift, y0 = Top + row * Block + shift;
          for (int y = y0; y < y0 + Block; ++y)
            for (int x = x0; x < x0 + Block; ++x)
              pass == 0 ? put(x, y, 0, 0, 0) : put(x, y, 255, 255, 255);
        }
  }
  write_png_rgba(path, Size, Size, rgba);
}

}  // namespace assetgen
