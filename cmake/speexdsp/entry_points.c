/* Compiled into each build of the resampler (RANDOM_PREFIX names its symbols), and with the
   library's own build the choice between the builds it holds. */
#include "entry_points.h"

const struct mode13_resampler_entry_points MODE13_RESAMPLER_TABLE = {
    speex_resampler_init_frac, speex_resampler_set_rate_frac, speex_resampler_process_int,
    speex_resampler_set_output_stride, speex_resampler_destroy};

#ifdef MODE13_RESAMPLER_CHOOSES
const struct mode13_resampler_entry_points* mode13_resampler(void) {
#ifdef MODE13_RESAMPLER_HAS_AVX2
  if (__builtin_cpu_supports("avx2")) return &mode13_resampler_avx2;
#endif
  return &MODE13_RESAMPLER_TABLE;
}
#endif
