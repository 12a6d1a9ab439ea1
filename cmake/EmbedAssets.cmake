# Turns every file in an asset folder into a byte array compiled into a static library.
# Each file assets/NAME.EXT becomes `extern const std::uint8_t asset_NAME_EXT[]` and its size
# `asset_NAME_EXT_size`, declared in the generated header mode13_assets_data.h.
function(mode13_embed_assets target dir)
  file(GLOB asset_files CONFIGURE_DEPENDS ${dir}/*)
  list(FILTER asset_files EXCLUDE REGEX "(README|\\.md$|\\.txt$)")
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(generated)
  set(header_lines "#pragma once\n#include <cstddef>\n#include <cstdint>\n")
  foreach(file ${asset_files})
    get_filename_component(fname ${file} NAME)
    string(MAKE_C_IDENTIFIER "asset_${fname}" symbol)
    set(out ${out_dir}/${symbol}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
              -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
      DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
      COMMENT "Embedding ${fname}" VERBATIM)
    list(APPEND generated ${out})
    string(APPEND header_lines "extern const std::uint8_t ${symbol}[];\nextern const std::size_t ${symbol}_size;\n")
  endforeach()
  file(MAKE_DIRECTORY ${out_dir})
  file(CONFIGURE OUTPUT ${out_dir}/${target}.h CONTENT "${header_lines}")
  add_library(${target} STATIC ${generated})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
