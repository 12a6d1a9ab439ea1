# Run as a script (cmake -DFOLDER=... -DSTAMP=... -P CheckIncludes.cmake): fails when a file of the
# folder includes a path that climbs out of it ("../"), which would reach a layer's headers without
# linking the layer, past the include folders that keep the layer rule.
set(climbing "(^|\n)[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\./[^\n]*")
file(GLOB files ${FOLDER}/*.cpp ${FOLDER}/*.h)
set(found "")
foreach(f ${files})
  file(READ ${f} rest)
  set(line 1)  # the line `rest` starts on
  while(rest MATCHES "${climbing}")
    set(hit "${CMAKE_MATCH_0}")
    string(FIND "${rest}" "${hit}" at)
    string(LENGTH "${hit}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" 0 ${after} upto)
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(REGEX MATCHALL "\n" newlines "${upto}")
    list(LENGTH newlines count)
    math(EXPR line "${line} + ${count}")
    string(STRIP "${hit}" hit)
    string(APPEND found "${f}:${line}: error: ${hit}: an include climbs out of its folder; name it "
      "from its layer (\"player/player.h\") in a folder that links that layer\n")
  endwhile()
endforeach()
if(found)
  message(NOTICE "${found}")
  message(FATAL_ERROR "the includes above climb out of their folder")
endif()
file(TOUCH ${STAMP})
