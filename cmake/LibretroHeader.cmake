# The libretro API header, libretro.h, from the Debian source package of a small libretro core that
# carries it (scripts/fetch-libretro-header fetches and verifies it, once). The core includes it as
# <libretro.h>, through the interface library mode13_libretro_api.
set(libretro_api_dir ${MODE13_DEPS_DIR}/libretro-api)
if(NOT EXISTS ${libretro_api_dir}/.mode13-verified)
  message(STATUS "Fetching the libretro API header from Debian")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-libretro-header ${MODE13_DEPS_DIR}
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "the libretro API header is missing: run scripts/install-deps, then scripts/fetch-libretro-header ${MODE13_DEPS_DIR}")
  endif()
endif()
add_library(mode13_libretro_api INTERFACE)
target_include_directories(mode13_libretro_api SYSTEM INTERFACE
  ${libretro_api_dir}/libretro/libretro-common/include)
