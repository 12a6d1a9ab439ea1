# The card's resampler: speexdsp's resampler from Debian's source (scripts/fetch-speexdsp fetches and
# verifies it, once), built the same way for the native program and for WebAssembly: fixed point, so its
# arithmetic is integer and the same everywhere, with the exact coefficients of every phase in a table.
set(MODE13_DEPS_DIR ${PROJECT_SOURCE_DIR}/build/deps CACHE PATH "Where scripts/fetch-speexdsp unpacks speexdsp")
set(speexdsp_dir ${MODE13_DEPS_DIR}/speexdsp-1.2.1)
if(NOT EXISTS ${speexdsp_dir}/.mode13-verified)
  message(STATUS "Fetching speexdsp's source from Debian")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-speexdsp ${MODE13_DEPS_DIR} RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "speexdsp's source is missing: run scripts/install-deps, then scripts/fetch-speexdsp ${MODE13_DEPS_DIR}")
  endif()
endif()

enable_language(C)
add_library(mode13_speex_resampler STATIC ${speexdsp_dir}/libspeexdsp/resample.c)
target_compile_definitions(mode13_speex_resampler
  PUBLIC OUTSIDE_SPEEX RANDOM_PREFIX=mode13_speex
  PRIVATE FIXED_POINT RESAMPLE_FULL_SINC_TABLE EXPORT=)
target_include_directories(mode13_speex_resampler SYSTEM PUBLIC ${speexdsp_dir}/include/speex)
target_include_directories(mode13_speex_resampler PRIVATE ${speexdsp_dir}/libspeexdsp ${speexdsp_dir}/include
  ${PROJECT_SOURCE_DIR}/cmake/speexdsp)
# Optimised in every build type (its results do not depend on it); its own warnings are not ours.
target_compile_options(mode13_speex_resampler PRIVATE -O3 -w)
target_link_libraries(mode13_speex_resampler PUBLIC m)
