# The card's resampler: speexdsp's resampler from Debian's source (scripts/fetch-speexdsp fetches and
# verifies it, once), built the same way for the native program and for WebAssembly: fixed point, so its
# arithmetic is integer and the same everywhere, with the exact coefficients of every phase in a table.
set(MODE13_DEPS_DIR ${PROJECT_SOURCE_DIR}/build/deps CACHE PATH "Where scripts/fetch-speexdsp and scripts/fetch-libretro-header unpack their sources")
set(speexdsp_dir ${MODE13_DEPS_DIR}/speexdsp-1.2.1)
if(NOT EXISTS ${speexdsp_dir}/.mode13-verified)
  message(STATUS "Fetching speexdsp's source from Debian")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-speexdsp ${MODE13_DEPS_DIR} RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "speexdsp's source is missing: run scripts/install-deps, then scripts/fetch-speexdsp ${MODE13_DEPS_DIR}")
  endif()
endif()

enable_language(C)
set(speexdsp_glue ${PROJECT_SOURCE_DIR}/cmake/speexdsp)

# One build of the library with its entry points in the table `table`, its symbols under `prefix`.
function(mode13_speex_resampler_build target prefix table)
  target_sources(${target} PRIVATE ${speexdsp_dir}/libspeexdsp/resample.c ${speexdsp_glue}/entry_points.c)
  target_compile_definitions(${target} PRIVATE OUTSIDE_SPEEX RANDOM_PREFIX=${prefix}
    FIXED_POINT RESAMPLE_FULL_SINC_TABLE EXPORT= MODE13_RESAMPLER_TABLE=${table})
  target_include_directories(${target} PRIVATE ${speexdsp_dir}/include/speex ${speexdsp_dir}/libspeexdsp
    ${speexdsp_dir}/include ${speexdsp_glue})
  # Optimised in every build type (its results do not depend on it); its own warnings are not ours.
  # Its inner product comes from inner_product.h, through the library's hook for one.
  target_compile_options(${target} PRIVATE -O3 -w -include ${speexdsp_glue}/inner_product.h)
endfunction()

add_library(mode13_speex_resampler STATIC)
mode13_speex_resampler_build(mode13_speex_resampler mode13_speex mode13_resampler_plain)
target_compile_definitions(mode13_speex_resampler PUBLIC OUTSIDE_SPEEX RANDOM_PREFIX=mode13_speex
  PRIVATE MODE13_RESAMPLER_CHOOSES)
target_include_directories(mode13_speex_resampler SYSTEM PUBLIC ${speexdsp_dir}/include/speex ${speexdsp_glue})
target_link_libraries(mode13_speex_resampler PUBLIC m)

# On x86-64 a second build for processors with AVX2, chosen at run time: its integer results are the
# plain build's, only faster.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT EMSCRIPTEN)
  add_library(mode13_speex_resampler_avx2 OBJECT)
  mode13_speex_resampler_build(mode13_speex_resampler_avx2 mode13_speex_avx2 mode13_resampler_avx2)
  target_compile_options(mode13_speex_resampler_avx2 PRIVATE -mavx2)
  target_sources(mode13_speex_resampler PRIVATE $<TARGET_OBJECTS:mode13_speex_resampler_avx2>)
  target_compile_definitions(mode13_speex_resampler PRIVATE MODE13_RESAMPLER_HAS_AVX2)
endif()
