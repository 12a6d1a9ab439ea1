/* The entry points of one build of speexdsp's resampler, each build named for the instructions its
   inner product uses: on x86-64 the SSE2 build and, for processors that have it, the AVX2 one;
   elsewhere (WebAssembly too) the scalar build. mode13_resampler() gives the one for this
   processor. On x86-64 the scalar build is there for the tests only, in the library
   mode13_speex_resampler_scalar. A state is used only with the build that made it. */
#ifndef MODE13_SPEEXDSP_ENTRY_POINTS_H
#define MODE13_SPEEXDSP_ENTRY_POINTS_H

#include <speex_resampler.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mode13_resampler_entry_points {
  SpeexResamplerState* (*init_frac)(spx_uint32_t nb_channels, spx_uint32_t ratio_num,
                                    spx_uint32_t ratio_den, spx_uint32_t in_rate,
                                    spx_uint32_t out_rate, int quality, int* err);
  int (*set_rate_frac)(SpeexResamplerState* st, spx_uint32_t ratio_num, spx_uint32_t ratio_den,
                       spx_uint32_t in_rate, spx_uint32_t out_rate);
  int (*process_int)(SpeexResamplerState* st, spx_uint32_t channel_index, const spx_int16_t* in,
                     spx_uint32_t* in_len, spx_int16_t* out, spx_uint32_t* out_len);
  void (*set_output_stride)(SpeexResamplerState* st, spx_uint32_t stride);
  void (*destroy)(SpeexResamplerState* st);
};

extern const struct mode13_resampler_entry_points mode13_resampler_scalar;
extern const struct mode13_resampler_entry_points mode13_resampler_sse2;
extern const struct mode13_resampler_entry_points mode13_resampler_avx2;
const struct mode13_resampler_entry_points* mode13_resampler(void);

#ifdef __cplusplus
}
#endif

#endif
