/* Compiled into each build of the resampler (RANDOM_PREFIX names its symbols), and with the plain
   build the choice between them. */
#include "entry_points.h"

const struct mode13_resampler_entry_points MODE13_RESAMPLER_TABLE = {
    speex_resampler_init_frac, speex_resampler_set_rate_frac, speex_resampler_process_int,
    speex_resampler_set_output_stride, speex_resampler_destroy};

#ifdef MODE13_RESAMPLER_CHOOSES
#ifdef MODE13_RESAMPLER_HAS_AVX2
extern const struct mode13_resampler_entry_points mode13_resampler_avx2;
#endif

const struct mode13_resampler_entry_points* mode13_resampler(void) {
#ifdef MODE13_RESAMPLER_HAS_AVX2
  if (__builtin_cpu_supports("avx2")) return &mode13_resampler_avx2;
#endif
  return &mode13_resampler_plain;
}
#endif
