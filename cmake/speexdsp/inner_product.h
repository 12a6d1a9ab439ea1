/* The inner product at the heart of speexdsp's fixed-point resampler, given to it through the
   library's own hook (OVERRIDE_INNER_PRODUCT_SINGLE, as its SSE and NEON builds do), written with
   the vector instructions of the target it is compiled for. The library's plain loop is left to the
   compiler, which cannot unroll it for a filter length it does not know and so spends as much on
   each output sample's set-up as on its products. The sums are 32-bit and wrap, so grouping them
   differently changes nothing: every version returns exactly what the library's loop returns.
   With MODE13_RESAMPLER_SCALAR it is that loop alone, whatever the target has. */
#ifndef MODE13_SPEEXDSP_INNER_PRODUCT_H
#define MODE13_SPEEXDSP_INNER_PRODUCT_H

#include <stdint.h>
#if defined(MODE13_RESAMPLER_SCALAR)
#elif defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#define OVERRIDE_INNER_PRODUCT_SINGLE

#if defined(MODE13_RESAMPLER_SCALAR)
#elif defined(__AVX2__)
typedef __m256i mode13_wide;
#define MODE13_WIDE 16
#define MODE13_MADD(a, b)                                    \
  _mm256_madd_epi16(_mm256_loadu_si256((const __m256i*)(a)), \
                    _mm256_loadu_si256((const __m256i*)(b)))
#define MODE13_ADD _mm256_add_epi32
#define MODE13_ZERO _mm256_setzero_si256
#define MODE13_NARROW(v) _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1))
#elif defined(__SSE2__)
typedef __m128i mode13_wide;
#define MODE13_WIDE 8
#define MODE13_MADD(a, b) \
  _mm_madd_epi16(_mm_loadu_si128((const __m128i*)(a)), _mm_loadu_si128((const __m128i*)(b)))
#define MODE13_ADD _mm_add_epi32
#define MODE13_ZERO _mm_setzero_si128
#define MODE13_NARROW(v) (v)
#endif

/* The library's SATURATE32PSHR(sum, 15, 32767) of the 32-bit sum. */
static inline int32_t mode13_saturate(uint32_t sum) {
  const int32_t x = (int32_t)sum;
  if (x >= (32767 << 15)) return 32767;
  if (x <= -(32767 << 15)) return -32767;
  return (x + (1 << 14)) >> 15;
}

#ifdef MODE13_WIDE
static inline uint32_t mode13_reduce(mode13_wide s0, mode13_wide s1) {
  __m128i s = MODE13_NARROW(MODE13_ADD(s0, s1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return (uint32_t)_mm_cvtsi128_si32(s);
}
#endif

#ifdef MODE13_WIDE
#define MODE13_VECTOR(sum, k) \
  sum = MODE13_ADD(sum, MODE13_MADD(a + (k)*MODE13_WIDE, b + (k)*MODE13_WIDE))

/* The sum of a filter of up to eight whole vectors, with no loop: a jump into a row of eight. */
static inline uint32_t mode13_whole_vectors(const int16_t* a, const int16_t* b,
                                            unsigned int vectors) {
  mode13_wide s0 = MODE13_ZERO(), s1 = MODE13_ZERO();
  switch (vectors) {
    case 8:
      MODE13_VECTOR(s1, 7); /* fall through */
    case 7:
      MODE13_VECTOR(s0, 6); /* fall through */
    case 6:
      MODE13_VECTOR(s1, 5); /* fall through */
    case 5:
      MODE13_VECTOR(s0, 4); /* fall through */
    case 4:
      MODE13_VECTOR(s1, 3); /* fall through */
    case 3:
      MODE13_VECTOR(s0, 2); /* fall through */
    case 2:
      MODE13_VECTOR(s1, 1); /* fall through */
    case 1:
      MODE13_VECTOR(s0, 0); /* fall through */
    default:
      break;
  }
  return mode13_reduce(s0, s1);
}
#endif

static inline int32_t inner_product_single(const int16_t* a, const int16_t* b, unsigned int len) {
  uint32_t sum = 0; /* unsigned, so that wrapping is defined */
#ifdef MODE13_WIDE
  /* Sixty-four taps, the filter of the rate most modules set the card to (twenty voices or so):
     with the count known here the row is straight code, and a compare costs less than the jump. */
  if (len == 64) return mode13_saturate(mode13_whole_vectors(a, b, 64 / MODE13_WIDE));
  /* Filters of up to eight whole vectors: all that the card's rates give. */
  if (len % MODE13_WIDE == 0 && len <= 8 * MODE13_WIDE)
    return mode13_saturate(mode13_whole_vectors(a, b, len / MODE13_WIDE));
  /* Longer ones: two vectors a pass, then single vectors, then single products. */
  mode13_wide s0 = MODE13_ZERO(), s1 = MODE13_ZERO();
  for (; len >= 2 * MODE13_WIDE;
       len -= 2 * MODE13_WIDE, a += 2 * MODE13_WIDE, b += 2 * MODE13_WIDE) {
    MODE13_VECTOR(s0, 0);
    MODE13_VECTOR(s1, 1);
  }
  for (; len >= MODE13_WIDE; len -= MODE13_WIDE, a += MODE13_WIDE, b += MODE13_WIDE) {
    MODE13_VECTOR(s0, 0);
  }
  sum = mode13_reduce(s0, s1);
#endif
  while (len--) sum += (uint32_t)((int32_t)*a++ * *b++);
  return mode13_saturate(sum);
}

#ifdef MODE13_WIDE
#undef MODE13_VECTOR
#endif

#endif
