# The page's LICENSE: mode13's own licence, then the terms of speexdsp's resampler, which
# mode13.wasm holds, as the package's copyright file gives them (its copyright lines and the text of
# its licence), in plain text; with -DPAKO=<its LICENSE file>, then the terms of pako, the page's
# PNG compressor.
#   cmake -DSOURCE=<source dir> -DOUTPUT=<file> [-DPAKO=<file>] -P cmake/SiteLicense.cmake
cmake_policy(VERSION 3.25)
foreach(var SOURCE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "cmake/SiteLicense.cmake: -D${var}=... is missing")
  endif()
endforeach()

file(STRINGS ${SOURCE}/packaging/copyright lines)
# One pass over the paragraphs: the speexdsp paragraph's copyright lines and licence name, and the
# text of every stand-alone licence paragraph, by name.
set(in_speexdsp FALSE)
set(field "")
set(standalone "")
set(holders "")
set(licence "")
set(first TRUE)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    set(in_speexdsp FALSE)
    set(field "")
    set(standalone "")
    set(first TRUE)
    continue()
  endif()
  if(line MATCHES "^([A-Za-z-]+):[ ]*(.*)")
    set(field ${CMAKE_MATCH_1})
    set(value "${CMAKE_MATCH_2}")
    if(first AND field STREQUAL "License")
      set(standalone "${value}")
      set(text_${value} "")
    elseif(field STREQUAL "Files" AND value MATCHES "speexdsp")
      set(in_speexdsp TRUE)
    elseif(in_speexdsp AND field STREQUAL "Copyright" AND NOT value STREQUAL "")
      string(APPEND holders "Copyright ${value}\n")
    elseif(in_speexdsp AND field STREQUAL "License")
      set(licence "${value}")
    endif()
  elseif(line MATCHES "^ (.*)")
    set(text "${CMAKE_MATCH_1}")
    if(text STREQUAL ".")
      set(text "")
    endif()
    if(NOT standalone STREQUAL "" AND field STREQUAL "License")
      string(APPEND text_${standalone} "${text}\n")
    elseif(in_speexdsp AND field STREQUAL "Copyright")
      string(APPEND holders "Copyright ${text}\n")
    endif()
  endif()
  set(first FALSE)
endforeach()
if(holders STREQUAL "" OR licence STREQUAL "" OR NOT DEFINED text_${licence})
  message(FATAL_ERROR "packaging/copyright: no speexdsp paragraph with its licence's text")
endif()

file(READ ${SOURCE}/LICENSE own)
file(WRITE ${OUTPUT} "${own}
-------------------------------------------------------------------------------

mode13.wasm holds the resampler of speexdsp (from Debian's source of speexdsp
1.2.1), under these terms (${licence}):

${holders}
${text_${licence}}")
if(DEFINED PAKO)
  file(READ ${PAKO} pako_terms)
  file(APPEND ${OUTPUT} "
-------------------------------------------------------------------------------

pako_deflate.min.js is pako's compressor (a port of zlib's to JavaScript; its
parts from zlib are under zlib's licence), under these terms:

${pako_terms}")
endif()
