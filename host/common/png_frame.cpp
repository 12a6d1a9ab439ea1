/*
 * Turns a frame of palette indices into PNG bytes in memory and reads such a file back into a
 * frame. Encoding finishes before the output file is opened, so an encoder failure leaves the
 * target untouched. Reading accepts just the layout the encoder produces, which lets indices and
 * palette pass through without any colour conversion.
 */
#include "host/common/png_frame.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "host/common/output_file.h"

namespace mode13 {

namespace {
struct SpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;
}  // namespace

std::vector<std::uint8_t> encode_frame_png(const FrameImage& frame) {
  SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::runtime_error("out of memory");
  // Keeps the encoded bytes in memory owned by the context until spng_get_png_buffer hands them
  // over below.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // zlib level 2: much faster than the default 6 for files a little larger; level 1 is no faster
  // and larger still, 3 slower for little less. Rows go unfiltered, as libspng does for indexed
  // pictures anyway: filters predict neighbouring colours, and neighbouring indices are not
  // neighbouring colours.
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 2);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
  spng_ihdr ihdr{};
  ihdr.width = ScreenWidth;
  ihdr.height = ScreenHeight;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_set_ihdr(ctx.get(), &ihdr);
  spng_plte plte{};
  plte.n_entries = 256;
  for (int i = 0; i < 256; ++i) {
    plte.entries[i].red = palette_component_to_8bit(frame.palette[3 * i]);
    plte.entries[i].green = palette_component_to_8bit(frame.palette[3 * i + 1]);
    plte.entries[i].blue = palette_component_to_8bit(frame.palette[3 * i + 2]);
  }
  spng_set_plte(ctx.get(), &plte);
  // SPNG_FMT_PNG says the pixels already have the header's layout, one index per byte; finalizing
  // writes the end chunk, without which the buffer is incomplete.
  int err = spng_encode_image(ctx.get(), frame.pixels.data(), frame.pixels.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
  if (err) throw std::runtime_error(spng_strerror(err));
  std::size_t size = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &err);
  if (!buffer) throw std::runtime_error(spng_strerror(err));
  std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(buffer),
                                static_cast<std::uint8_t*>(buffer) + size);
  // Taking the buffer made it the caller's, so freeing the context no longer releases it.
  std::free(buffer);
  return png;
}

std::string write_frame_png(const std::string& path, const FrameImage& frame) {
  std::vector<std::uint8_t> png;
  try {
    png = encode_frame_png(frame);
  } catch (const std::exception& e) {
    return e.what();
  }
  return write_output_file(path, png);
}

bool read_frame_png(const std::string& path, FrameImage& frame) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  SpngContext ctx(spng_ctx_new(0));
  spng_set_png_file(ctx.get(), f);
  spng_ihdr ihdr{};
  spng_plte plte{};
  // The size is checked before decoding. On a mismatch the frame is left as it was; a decode that
  // fails midway may have changed its pixels, but not its palette.
  bool ok = spng_get_ihdr(ctx.get(), &ihdr) == 0 && ihdr.width == ScreenWidth &&
            ihdr.height == ScreenHeight && ihdr.color_type == SPNG_COLOR_TYPE_INDEXED &&
            ihdr.bit_depth == 8 && spng_get_plte(ctx.get(), &plte) == 0 && plte.n_entries == 256;
  if (ok) {
    ok = spng_decode_image(ctx.get(), frame.pixels.data(), frame.pixels.size(), SPNG_FMT_RAW, 0) ==
         0;
    // For example, component 32 is stored as 8191 / 63 = 130, and (130 * 63 + 127) / 255 = 8317 /
    // 255 gives 32 again.
    for (int i = 0; i < 256 && ok; ++i) {
      // The 8-bit values map back to their 6-bit source exactly.
      frame.palette[3 * i] = static_cast<std::uint8_t>((plte.entries[i].red * 63 + 127) / 255);
      frame.palette[3 * i + 1] =
          static_cast<std::uint8_t>((plte.entries[i].green * 63 + 127) / 255);
      frame.palette[3 * i + 2] = static_cast<std::uint8_t>((plte.entries[i].blue * 63 + 127) / 255);
    }
  }
  // The context still refers to the open file, so it goes first.
  ctx.reset();
  std::fclose(f);
  return ok;
}

}  // namespace mode13
