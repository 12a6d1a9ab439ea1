# The layer rule, kept by the compiler: a layer's code sees its own headers and those of the layers
# it links, nothing above it, and (below host/) none of the host's libraries.
#
# Each layer's include folder, in the build folder, holds a single link named as the layer to its
# sources, and passes on to whoever links the layer: `#include "player/player.h"` resolves in
# player/ and in every layer that links it, and fails to compile anywhere below.
function(mode13_layer_include target layer)
  set(dir ${PROJECT_BINARY_DIR}/layer-include/${layer})
  get_filename_component(parent ${dir}/${layer} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${dir}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# The host's libraries sit in the system's include folder, where every compile would find them; the
# layers below host/ get a folder searched before it in which each of those headers is an #error.
function(mode13_shut_out_host_libraries)
  set(dir ${PROJECT_BINARY_DIR}/host-only-headers)
  set(names)
  find_path(MODE13_SDL2_DIR SDL.h PATH_SUFFIXES SDL2)
  if(MODE13_SDL2_DIR)
    file(GLOB sdl RELATIVE ${MODE13_SDL2_DIR} ${MODE13_SDL2_DIR}/*.h)
    foreach(h ${sdl})
      list(APPEND names ${h} SDL2/${h})
    endforeach()
  endif()
  find_path(MODE13_SPNG_DIR spng.h)
  if(MODE13_SPNG_DIR)
    list(APPEND names spng.h)
  endif()
  find_path(MODE13_CLI11_DIR CLI/CLI.hpp)
  if(MODE13_CLI11_DIR)
    file(GLOB_RECURSE cli RELATIVE ${MODE13_CLI11_DIR} ${MODE13_CLI11_DIR}/CLI/*.hpp)
    list(APPEND names ${cli})
  endif()
  find_path(MODE13_FFMPEG_DIR libavformat/avformat.h)
  if(MODE13_FFMPEG_DIR)
    foreach(lib libavformat libavcodec libavutil libswscale libswresample)
      file(GLOB_RECURSE ff RELATIVE ${MODE13_FFMPEG_DIR} ${MODE13_FFMPEG_DIR}/${lib}/*.h)
      list(APPEND names ${ff})
    endforeach()
  endif()
  # emscripten's own C library includes its emscripten/ headers, so only the entry header is shut.
  list(APPEND names emscripten.h)
  foreach(name ${names})
    file(CONFIGURE OUTPUT ${dir}/${name} CONTENT
      "#error \"<${name}> belongs to the host: only host/ and web/ may include it\"\n")
  endforeach()
  add_library(mode13_below_host INTERFACE)
  target_include_directories(mode13_below_host SYSTEM INTERFACE ${dir})
endfunction()

# Every header of a layer compiled on its own, as the layer's code sees it, so that a header only
# the layers above include keeps the rule too (and includes what it uses).
function(mode13_check_headers target layer)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/*.h)
  set(sources)
  foreach(h ${headers})
    get_filename_component(name ${h} NAME)
    set(src ${PROJECT_BINARY_DIR}/layer-headers/${layer}/${name}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "#include \"${layer}/${name}\"\n")
    list(APPEND sources ${src})
  endforeach()
  if(sources)
    add_library(${target}_headers OBJECT ${sources})
    target_link_libraries(${target}_headers PRIVATE ${target} ${ARGN})
  endif()
endfunction()

# No file of `folder` (a layer's, or its tests') includes a path that climbs out of it: with
# `#include "../player/player.h"` a layer would reach a header its include folders do not show it.
# Checked before `target` is compiled, and again whenever a file of the folder changes.
function(mode13_check_includes target folder)
  file(GLOB files CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${folder})
  string(REPLACE "/" "_" name "${name}")
  set(stamp ${PROJECT_BINARY_DIR}/include-check/${name}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of ${name}" VERBATIM)
  target_sources(${target} PRIVATE ${stamp})
endfunction()
