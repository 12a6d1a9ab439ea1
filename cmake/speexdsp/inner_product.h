/* The inner product at the heart of speexdsp's fixed-point resampler, given to it through the
   library's own hook (OVERRIDE_INNER_PRODUCT_SINGLE, as its SSE and NEON builds do), written with
   the vector instructions of the target it is compiled for. The library's plain loop is left to the
   compiler, which cannot unroll it for a filter length it does not know and so spends as much on
   each output sample's set-up as on its products. The sums are 32-bit and wrap, so grouping them
   differently changes nothing: every version returns exactly what the library's loop returns. */
#ifndef MODE13_SPEEXDSP_INNER_PRODUCT_H
#define MODE13_SPEEXDSP_INNER_PRODUCT_H

#include <stdint.h>
#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#define OVERRIDE_INNER_PRODUCT_SINGLE

#if defined(__AVX2__)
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

static inline int32_t inner_product_single(const int16_t* a, const int16_t* b, unsigned int len) {
  uint32_t sum = 0; /* unsigned, so that wrapping is defined */
  int32_t x;
#ifdef MODE13_WIDE
  /* Whole vectors, eight a pass while more than eight are left and the rest by a jump into a row
     of eight (filters are at most a few times eight vectors long, so that the products of one
     output sample take no loop at all); then single products. */
  unsigned int vectors = len / MODE13_WIDE;
  mode13_wide s0 = MODE13_ZERO(), s1 = MODE13_ZERO();
  __m128i s;
#define MODE13_VECTOR(sum, k) \
  sum = MODE13_ADD(sum, MODE13_MADD(a + (k)*MODE13_WIDE, b + (k)*MODE13_WIDE))
  for (; vectors > 8; vectors -= 8, a += 8 * MODE13_WIDE, b += 8 * MODE13_WIDE) {
    MODE13_VECTOR(s0, 0);
    MODE13_VECTOR(s1, 1);
    MODE13_VECTOR(s0, 2);
    MODE13_VECTOR(s1, 3);
    MODE13_VECTOR(s0, 4);
    MODE13_VECTOR(s1, 5);
    MODE13_VECTOR(s0, 6);
    MODE13_VECTOR(s1, 7);
  }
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
#undef MODE13_VECTOR
  a += vectors * MODE13_WIDE;
  b += vectors * MODE13_WIDE;
  s0 = MODE13_ADD(s0, s1);
  s = MODE13_NARROW(s0);
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  sum = (uint32_t)_mm_cvtsi128_si32(s);
  len &= MODE13_WIDE - 1;
#endif
  while (len--) sum += (uint32_t)((int32_t)*a++ * *b++);
  /* The library's SATURATE32PSHR(sum, 15, 32767). */
  x = (int32_t)sum;
  if (x >= (32767 << 15)) return 32767;
  if (x <= -(32767 << 15)) return -32767;
  return (x + (1 << 14)) >> 15;
}

#endif
