/*
 * Turns an indexed frame into palette indices, packed colour or 4:2:0 planes of another size. A
 * FrameScaler works out its column and row maps once, in its constructor; the output methods only
 * read them, so one scaler serves many frames. Where no map entry blends, pixels are looked up
 * directly through tables made from the palette. Otherwise RowBlender makes true-colour rows from
 * the top down, which yuv420() then converts. An output line that repeats the one above is usually
 * copied rather than made again.
 */
#include "host/common/frame_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mode13 {

namespace {

using Rgb = std::array<std::uint8_t, 3>;

std::array<Rgb, 256> widened_palette(const FrameImage& frame) {
  std::array<Rgb, 256> rgb{};
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) rgb[i][c] = palette_component_to_8bit(frame.palette[3 * i + c]);
  return rgb;
}

// BT.709 studio range in 16.16 fixed point, for colours the palette does not hold (blended seams).
constexpr double Kr = 0.2126, Kg = 0.7152, Kb = 0.0722;
// The three add up to 219 / 255, so white (255, 255, 255) gives 219, and 235 once the caller has
// added 16.
const std::int64_t YR = std::lround(219.0 / 255 * Kr * 65536),
                   YG = std::lround(219.0 / 255 * Kg * 65536),
                   YB = std::lround(219.0 / 255 * Kb * 65536);
// 1.8556 is 2 (1 - Kb), and 1.5748 below is 2 (1 - Kr), so pure blue reaches Cb 128 + 112 = 240.
// Each set of three adds up to about 0, which keeps greys at 128.
const std::int64_t CbR = std::lround(-224.0 / 255 * Kr / 1.8556 * 65536),
                   CbG = std::lround(-224.0 / 255 * Kg / 1.8556 * 65536),
                   CbB = std::lround(224.0 / 255 * (1 - Kb) / 1.8556 * 65536);
const std::int64_t CrR = std::lround(224.0 / 255 * (1 - Kr) / 1.5748 * 65536),
                   CrG = std::lround(-224.0 / 255 * Kg / 1.5748 * 65536),
                   CrB = std::lround(-224.0 / 255 * Kb / 1.5748 * 65536);

// Adding 32768, one half in 16.16, makes the shift round to nearest; the clamp keeps the cast from
// wrapping.
std::uint8_t fixed_to_byte(std::int64_t v) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>((v + 32768) >> 16, 0, 255));
}

}  // namespace

// From 200 rows to 480, k is 3 and whole is 600. Output row 2 has num = 5 * 600 - 480 = 2520 and
// den = 960, so p0 is 2 with 600 left over, and w is 160. Whole-scaled rows 2 and 3 come from
// source rows 0 and 1, so the result is 96/256 of row 0 and 160/256 of row 1. Output row 1 falls
// between whole-scaled rows 1 and 2, both from source row 0, and needs no blend.
ScaleAxis ScaleAxis::sharp(int out, int in) {
  // Scaled past the size first, so that going down to it mixes only the one output pixel that falls
  // across each seam.
  const int k = std::max(1, (out + in - 1) / in);
  const std::int64_t whole =
      static_cast<std::int64_t>(in) * k;  // the size after the whole-scale step
  ScaleAxis a;
  a.first.resize(static_cast<std::size_t>(out));
  a.second.resize(a.first.size());
  a.weight.resize(a.first.size());
  for (int i = 0; i < out; ++i) {
    // The centre of output pixel i in whole-scaled pixels, less half a pixel: ((2i + 1) whole -
    // out) / (2 out).
    const std::int64_t num =
        std::max<std::int64_t>(0, (2 * static_cast<std::int64_t>(i) + 1) * whole - out);
    const std::int64_t den = 2 * static_cast<std::int64_t>(out);
    const std::int64_t p0 = num / den;
    // At a whole multiple the last pixel has p0 = whole - 1; without this limit s1 would be `in`,
    // one past the last source pixel.
    const std::int64_t p1 = std::min(p0 + 1, whole - 1);
    const int w = static_cast<int>((2 * 256 * (num % den) + den) / (2 * den));
    const int s0 = static_cast<int>(p0 / k), s1 = static_cast<int>(p1 / k);
    // Rounding can take w to 256, which means the second pixel alone. It is then stored as first
    // with weight 0, so weights stay within 0 to 255 and a nonzero one marks a real mix, as
    // blends() expects.
    a.first[i] = w == 256 ? s1 : s0;
    a.second[i] = s1;
    a.weight[i] = (s0 == s1 || w == 256) ? 0 : w;
  }
  return a;
}

// From 200 rows to 240, output rows 2 and 3 both sample source row 2 (1000 / 480 and 1400 / 480).
// With every weight 0, a scaler made this way is exact at any size.
ScaleAxis ScaleAxis::nearest(int out, int in) {
  ScaleAxis a;
  for (int i = 0; i < out; ++i) a.first.push_back(nearest_source(i, out, in));
  a.second = a.first;
  a.weight.assign(a.first.size(), 0);
  return a;
}

bool ScaleAxis::blends() const {
  return std::any_of(weight.begin(), weight.end(), [](int w) { return w != 0; });
}

StudioYuv studio_yuv_709(std::uint8_t r6, std::uint8_t g6, std::uint8_t b6) {
  const double r = palette_component_to_8bit(r6) / 255.0, g = palette_component_to_8bit(g6) / 255.0,
               b = palette_component_to_8bit(b6) / 255.0;
  const double y = Kr * r + Kg * g + Kb * b;
  return {16 + 219 * y, 128 + 224 * (b - y) / 1.8556, 128 + 224 * (r - y) / 1.5748};
}

FrameScaler::FrameScaler(int width, int height, Method method)
    : width_(width),
      height_(height),
      columns_(method == Method::Sharp ? ScaleAxis::sharp(width, ScreenWidth)
                                       : ScaleAxis::nearest(width, ScreenWidth)),
      rows_(method == Method::Sharp ? ScaleAxis::sharp(height, ScreenHeight)
                                    : ScaleAxis::nearest(height, ScreenHeight)) {}

void FrameScaler::indices(const FrameImage& frame, std::uint8_t* out, int stride) const {
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* line = out + static_cast<std::ptrdiff_t>(y) * stride;
    // The map never decreases, so output rows from one source row are neighbours and comparing
    // with the row above finds every repeat.
    if (y > 0 && rows_.first[y] == rows_.first[y - 1]) {
      std::memcpy(line, line - stride, static_cast<std::size_t>(width_));
      continue;
    }
    const std::uint8_t* src = frame.pixels.data() + rows_.first[y] * ScreenWidth;
    for (int x = 0; x < width_; ++x) line[x] = src[columns_.first[x]];
  }
}

namespace {

// Writes one pixel in `layout` from 8-bit RGB.
void put_pixel(std::uint8_t* p, const std::uint8_t c[3], PixelLayout layout) {
  const bool blue_first = layout != PixelLayout::Rgb24;
  p[0] = blue_first ? c[2] : c[0];
  p[1] = c[1];
  p[2] = blue_first ? c[0] : c[2];
  if (layout != PixelLayout::Rgb24) p[3] = layout == PixelLayout::Bgra ? 255 : 0;
}

int pixel_bytes(PixelLayout layout) { return layout == PixelLayout::Rgb24 ? 3 : 4; }

// Whether output rows a and b mix the same source rows alike, and so are the same.
bool same_row(const ScaleAxis& rows, int a, int b) {
  // Comparing first alone would not do: at 480 rows, output rows 1 and 2 both have first 0, but
  // only row 2 blends.
  return rows.first[a] == rows.first[b] && rows.second[a] == rows.second[b] &&
         rows.weight[a] == rows.weight[b];
}

// Blended output rows in true colour, asked for in increasing order: each source row is scaled
// across once (each component times 256) and two such rows blend into an output row.
class RowBlender {
 public:
  // Keeps references to the frame and both maps, so they must outlive the blender; the widened
  // palette is its own copy.
  RowBlender(const FrameImage& frame, const ScaleAxis& columns, const ScaleAxis& rows, int width)
      : frame_(frame),
        rgb_(widened_palette(frame)),
        columns_(columns),
        rows_(rows),
        width_(width) {}

  // The values from across() carry a factor of 256 and the row weights add another, so the sum is
  // in 1/65536 steps and is rounded only once, here.
  void row(int y, std::uint8_t* line, PixelLayout layout) {
    const int r0 = rows_.first[y], r1 = rows_.second[y], wy = rows_.weight[y];
    const std::vector<std::uint16_t>& top = across(r0);
    // `top` refers to a cache slot that this second call must leave alone. It does so because r0
    // is never below the row in the other slot while rows are asked for in increasing order; going
    // back up could overwrite `top`.
    const std::vector<std::uint16_t>& bottom = wy ? across(r1) : top;
    const int bytes = pixel_bytes(layout);
    for (int x = 0; x < width_; ++x) {
      std::uint8_t c[3];
      for (int k = 0; k < 3; ++k)
        c[k] = static_cast<std::uint8_t>(
            (top[3 * x + k] * (256 - wy) + bottom[3 * x + k] * wy + 32768) >> 16);
      put_pixel(line + static_cast<std::ptrdiff_t>(x) * bytes, c, layout);
    }
  }

 private:
  // Returns source row `source_row` scaled to the output width, from the cache if it is there. The
  // reference holds only until its slot is refilled. Both slots start at -1, below any real row,
  // so they are filled before a real row is replaced.
  const std::vector<std::uint16_t>& across(int source_row) {
    for (int slot = 0; slot < 2; ++slot)
      if (across_row_[slot] == source_row) return across_[slot];
    // Rows come in increasing order: the lower of the two cached is no longer needed.
    const int slot = across_row_[0] < across_row_[1] ? 0 : 1;
    std::vector<std::uint16_t>& line = across_[slot];
    line.resize(3 * static_cast<std::size_t>(width_));
    const std::uint8_t* src = frame_.pixels.data() + source_row * ScreenWidth;
    for (int x = 0; x < width_; ++x) {
      const Rgb& a = rgb_[src[columns_.first[x]]];
      const Rgb& b = rgb_[src[columns_.second[x]]];
      const int w = columns_.weight[x];
      // The largest value is 255 * 256 = 65280, which still fits 16 bits.
      for (int c = 0; c < 3; ++c)
        line[3 * x + c] = static_cast<std::uint16_t>(a[c] * (256 - w) + b[c] * w);
    }
    across_row_[slot] = source_row;
    return line;
  }

  const FrameImage& frame_;
  const std::array<Rgb, 256> rgb_;
  const ScaleAxis& columns_;
  const ScaleAxis& rows_;
  const int width_;
  std::vector<std::uint16_t> across_[2];
  int across_row_[2] = {-1, -1};
};

}  // namespace

void FrameScaler::colours(const FrameImage& frame, std::uint8_t* out, int stride,
                          PixelLayout layout) const {
  const int bytes = pixel_bytes(layout);
  if (exact()) {
    // Every pixel one source pixel: the palette's colours straight, each source row once.
    const std::array<Rgb, 256> rgb = widened_palette(frame);
    for (int y = 0; y < height_; ++y) {
      std::uint8_t* line = out + static_cast<std::ptrdiff_t>(y) * stride;
      // With no weights in play, first alone decides what a row looks like.
      if (y > 0 && rows_.first[y] == rows_.first[y - 1]) {
        std::memcpy(line, line - stride, static_cast<std::size_t>(width_) * bytes);
        continue;
      }
      const std::uint8_t* src = frame.pixels.data() + rows_.first[y] * ScreenWidth;
      for (int x = 0; x < width_; ++x)
        put_pixel(line + static_cast<std::ptrdiff_t>(x) * bytes, rgb[src[columns_.first[x]]].data(),
                  layout);
    }
    return;
  }
  RowBlender blender(frame, columns_, rows_, width_);
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* line = out + static_cast<std::ptrdiff_t>(y) * stride;
    if (y > 0 && same_row(rows_, y, y - 1))
      std::memcpy(line, line - stride, static_cast<std::size_t>(width_) * bytes);
    else blender.row(y, line, layout);
  }
}

void FrameScaler::yuv420(const FrameImage& frame, std::uint8_t* const planes[3],
                         const int strides[3]) const {
  if (!exact()) {
    // Blended seams hold colours outside the palette: convert each true-colour pixel, two rows at a
    // time (a chroma row's worth), so no picture-sized buffer is needed.
    RowBlender blender(frame, columns_, rows_, width_);
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(width_);
    std::vector<std::uint8_t> rgb(2 * row_bytes);
    for (int j = 0; j < height_ / 2; ++j) {
      std::uint8_t* luma[2] = {planes[0] + static_cast<std::ptrdiff_t>(2 * j) * strides[0],
                               planes[0] + static_cast<std::ptrdiff_t>(2 * j + 1) * strides[0]};
      std::uint8_t* cb = planes[1] + static_cast<std::ptrdiff_t>(j) * strides[1];
      std::uint8_t* cr = planes[2] + static_cast<std::ptrdiff_t>(j) * strides[2];
      // A pair of rows the same as the pair above gives the same luma and chroma.
      if (j > 0 && same_row(rows_, 2 * j, 2 * j - 2) && same_row(rows_, 2 * j + 1, 2 * j - 1)) {
        // Each line is copied from two lines up, its counterpart in the pair above.
        for (std::uint8_t* line : luma)
          std::memcpy(line, line - 2 * strides[0], static_cast<std::size_t>(width_));
        std::memcpy(cb, cb - strides[1], static_cast<std::size_t>(width_ / 2));
        std::memcpy(cr, cr - strides[2], static_cast<std::size_t>(width_ / 2));
        continue;
      }
      // Both rows stay in `rgb` until the chroma below has been averaged from them; the next pair
      // reuses the buffer.
      for (int k = 0; k < 2; ++k) {
        std::uint8_t* s = rgb.data() + k * row_bytes;
        blender.row(2 * j + k, s, PixelLayout::Rgb24);
        for (int x = 0; x < width_; ++x)
          luma[k][x] =
              fixed_to_byte((16 << 16) + YR * s[3 * x] + YG * s[3 * x + 1] + YB * s[3 * x + 2]);
      }
      const std::uint8_t* top = rgb.data();
      const std::uint8_t* bottom = top + row_bytes;
      for (int x = 0; x < width_ / 2; ++x) {
        std::int64_t sum[3] = {};
        for (int c = 0; c < 3; ++c)
          sum[c] = top[6 * x + c] + top[6 * x + 3 + c] + bottom[6 * x + c] + bottom[6 * x + 3 + c];
        // The sums cover four pixels, so the division by 4 comes after the multiplication, where
        // it loses only a fraction of a 1/65536 step.
        cb[x] = fixed_to_byte((128 << 16) + (CbR * sum[0] + CbG * sum[1] + CbB * sum[2]) / 4);
        cr[x] = fixed_to_byte((128 << 16) + (CrR * sum[0] + CrG * sum[1] + CrB * sum[2]) / 4);
      }
    }
    return;
  }
  // The palette once per frame: luma rounded, chroma in 1/256 steps so four of them sum exactly.
  std::array<std::uint8_t, 256> luma{};
  std::array<int, 256> cb256{}, cr256{};
  // Converting 256 entries replaces floating-point work for each pixel, of which 1600 x 1200 has
  // 1,920,000.
  for (int i = 0; i < 256; ++i) {
    const StudioYuv c =
        studio_yuv_709(frame.palette[3 * i], frame.palette[3 * i + 1], frame.palette[3 * i + 2]);
    luma[i] = static_cast<std::uint8_t>(std::lround(c.y));
    cb256[i] = static_cast<int>(std::lround(256 * c.cb));
    cr256[i] = static_cast<int>(std::lround(256 * c.cr));
  }
  const std::vector<int>& column = columns_.first;
  const auto source_row = [&](int y) { return frame.pixels.data() + rows_.first[y] * ScreenWidth; };

  const std::uint8_t* previous = nullptr;
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* line = planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0];
    const std::uint8_t* src = source_row(y);
    // Most output lines repeat the one above: copy it instead of looking the colours up again.
    if (src == previous) {
      std::memcpy(line, line - strides[0], static_cast<std::size_t>(width_));
      continue;
    }
    for (int x = 0; x < width_; ++x) line[x] = luma[src[column[x]]];
    previous = src;
  }
  for (int y = 0; y < height_ / 2; ++y) {
    const std::uint8_t* top = source_row(2 * y);
    const std::uint8_t* bottom = source_row(2 * y + 1);
    std::uint8_t* cb = planes[1] + static_cast<std::ptrdiff_t>(y) * strides[1];
    std::uint8_t* cr = planes[2] + static_cast<std::ptrdiff_t>(y) * strides[2];
    for (int x = 0; x < width_ / 2; ++x) {
      // The two columns may come from different source pixels: at width 1600, x = 2 covers output
      // columns 4 and 5, which are source columns 0 and 1.
      const int l = column[2 * x], r = column[2 * x + 1];
      const int a = top[l], b = top[r], c = bottom[l], d = bottom[r];
      // Four values in 1/256 steps make 1024 to the unit, and 512 rounds to nearest: four greys
      // give (4 * 32768 + 512) / 1024 = 128.
      cb[x] = static_cast<std::uint8_t>((cb256[a] + cb256[b] + cb256[c] + cb256[d] + 512) / 1024);
      cr[x] = static_cast<std::uint8_t>((cr256[a] + cr256[b] + cr256[c] + cr256[d] + 512) / 1024);
    }
  }
}

// 1600 x 1200 is 5 times 320 by 6 times 200, the smallest pair of whole factors that gives 4:3.
// The limit of 7680 lets k run from 1 to 4, ending at 6400x4800.
std::string exact_video_sizes() {
  std::string sizes;
  for (int k = 1; 1600 * k <= 7680; ++k)
    sizes +=
        (sizes.empty() ? "" : ", ") + std::to_string(1600 * k) + "x" + std::to_string(1200 * k);
  return sizes;
}

// Gives only the first problem found. The range test comes first, which also keeps the products in
// the 4:3 test well inside an int.
std::string video_size_problem(int width, int height) {
  if (width < 2 || height < 2 || width > 7680 || height > 5760)
    return "must be between 2x2 and 7680x5760";
  // yuv420() makes one chroma sample for each 2 x 2 block, so an odd side would leave a row or
  // column without chroma.
  if (width % 2 || height % 2) return "both sides must be even";
  // Within a pixel of 4:3: |width - 4 height / 3| <= 1.
  if (std::abs(3 * width - 4 * height) > 3) return "must be 4:3 (for example 1600x1200 or 640x480)";
  // Multiplied by 3, the tolerance stays in whole numbers: 854x640 differs by 2562 - 2560 = 2 and
  // passes, while 852x640 differs by 4 and is refused.
  return {};
}

}  // namespace mode13
