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

# The builds, each named for the instructions its inner product uses. On x86-64 the library is the
# SSE2 build (every x86-64 processor has SSE2) with an AVX2 build beside it, chosen at run time where
# the processor has AVX2; elsewhere, WebAssembly included, it is the scalar build. Their integer
# results are the same; the tests compare every build with the scalar one.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT EMSCRIPTEN)
  set(mode13_resampler_vector ON)
endif()

add_library(mode13_speex_resampler STATIC)
if(mode13_resampler_vector)
  mode13_speex_resampler_build(mode13_speex_resampler mode13_speex mode13_resampler_sse2)
else()
  mode13_speex_resampler_build(mode13_speex_resampler mode13_speex mode13_resampler_scalar)
endif()
target_compile_definitions(mode13_speex_resampler PUBLIC OUTSIDE_SPEEX RANDOM_PREFIX=mode13_speex
  PRIVATE MODE13_RESAMPLER_CHOOSES)
target_include_directories(mode13_speex_resampler SYSTEM PUBLIC ${speexdsp_dir}/include/speex ${speexdsp_glue})
target_link_libraries(mode13_speex_resampler PUBLIC m)

if(mode13_resampler_vector)
  add_library(mode13_speex_resampler_avx2 OBJECT)
  mode13_speex_resampler_build(mode13_speex_resampler_avx2 mode13_speex_avx2 mode13_resampler_avx2)
  target_compile_options(mode13_speex_resampler_avx2 PRIVATE -mavx2)
  target_sources(mode13_speex_resampler PRIVATE $<TARGET_OBJECTS:mode13_speex_resampler_avx2>)
  target_compile_definitions(mode13_speex_resampler PRIVATE MODE13_RESAMPLER_HAS_AVX2)

  # For the tests only: the scalar build on this processor too, its inner product the plain loop and
  # nothing of it vectorised by the compiler, the reference every other build is compared with.
  add_library(mode13_speex_resampler_scalar STATIC EXCLUDE_FROM_ALL)
  mode13_speex_resampler_build(mode13_speex_resampler_scalar mode13_speex_scalar mode13_resampler_scalar)
  target_compile_definitions(mode13_speex_resampler_scalar PRIVATE MODE13_RESAMPLER_SCALAR)
  target_compile_options(mode13_speex_resampler_scalar PRIVATE -fno-tree-vectorize)
  target_link_libraries(mode13_speex_resampler_scalar PUBLIC mode13_speex_resampler)
else()
  # The library is the scalar build itself.
  add_library(mode13_speex_resampler_scalar INTERFACE)
  target_link_libraries(mode13_speex_resampler_scalar INTERFACE mode13_speex_resampler)
endif()
