// picture.bin: the show's one full-screen picture, ray-traced from data/picture_scene.txt and
// stored as the reveal reads it: 64000 pixel bytes column by column (byte 200 x + y), then the
// 256-entry palette, three 6-bit components each.
#include "picture.h"

namespace assetgen {

void generate_picture(const Context& ctx) {
  const std::string file = "picture_scene.txt";
  const PictureScene scene =
      parse_picture_scene(ctx.read_text(file), (ctx.data_dir / file).string());
  const std::vector<double> rgb = trace_picture(scene);
  const IndexedPicture picture = quantise_picture(rgb);

  Bytes bytes(64000 + 768);
  for (int x = 0; x < 320; ++x)
    for (int y = 0; y < 200; ++y) bytes[200 * x + y] = picture.pixels[320 * y + x];
  std::copy(picture.palette.begin(), picture.palette.end(), bytes.begin() + 64000);
  ctx.write_asset("picture.bin", bytes);

  if (ctx.previews()) {
    write_png_indexed(ctx.preview_dir / "picture.png", 320, 200, picture.pixels, picture.palette);
    Bytes truecolour(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i)
      truecolour[i] = static_cast<std::uint8_t>(rgb[i] * 255 + 0.5);
    write_png_rgb(ctx.preview_dir / "picture_truecolour.png", 320, 200, truecolour);
  }
}

}  // namespace assetgen
