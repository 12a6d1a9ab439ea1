/*
 * Writes 8-bit PNG files through libspng as RGB, RGBA or palette-indexed images. The three public
 * functions fill in the image header, and the indexed one a palette too, then hand the caller's
 * pixels to a shared encoder that opens the file and encodes in one call. A failed open or encode
 * is thrown as std::runtime_error with the path in its message.
 */
#include <spng.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "assetgen.h"

namespace assetgen {
namespace {

struct SpngDeleter {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

void encode(const std::filesystem::path& path, spng_ihdr ihdr, const spng_plte* plte,
            std::span<const std::uint8_t> image) {
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error(path.string() + ": cannot be written");
  spng_set_png_file(ctx.get(), f);
  spng_set_ihdr(ctx.get(), &ihdr);
  if (plte) spng_set_plte(ctx.get(), const_cast<spng_plte*>(plte));
  // SPNG_FMT_PNG takes the pixels as already laid out the way the header says, so the span's size
  // must match its dimensions and colour type. SPNG_ENCODE_FINALIZE also writes the closing chunk.
  const int err =
      spng_encode_image(ctx.get(), image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  // The context still refers to the open file, so it is freed before the file is closed. The error
  // waits in err until both are released.
  ctx.reset();
  std::fclose(f);
  if (err) throw std::runtime_error(path.string() + ": " + spng_strerror(err));
}

}  // namespace

void write_png_rgb(const std::filesystem::path& path, int width, int height,
                   std::span<const std::uint8_t> rgb) {
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  encode(path, ihdr, nullptr, rgb);
}

void write_png_rgba(const std::filesystem::path& path, int width, int height,
                    std::span<const std::uint8_t> rgba) {
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  encode(path, ihdr, nullptr, rgba);
}

void write_png_indexed(const std::filesystem::path& path, int width, int height,
                       std::span<const std::uint8_t> pixels,
                       std::span<const std::uint8_t> palette6) {
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_plte plte{};
  plte.n_entries = static_cast<std::uint32_t>(palette6.size() / 3);
  for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
    // Scales 0..63 to 0..255, rounding to nearest: 63 gives 255, and 32 gives 8191 / 63 = 130.
    auto to8 = [](std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); };
    plte.entries[i].red = to8(palette6[3 * i]);
    plte.entries[i].green = to8(palette6[3 * i + 1]);
    plte.entries[i].blue = to8(palette6[3 * i + 2]);
  }
  encode(path, ihdr, &plte, pixels);
}

}  // namespace assetgen
