# The layer check on two folders (cmake -DCHECK=... -DCLIMBING=... -DCLEAN=... -DWORK=... -P): it
# must fail on the one whose file climbs out, naming the file and the line of each include, and
# write no stamp; and pass on the other, writing its stamp.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -DFOLDER=${CLIMBING} -DSTAMP=${WORK}/climbing.stamp
  -P ${CHECK} RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
if(status EQUAL 0 OR EXISTS ${WORK}/climbing.stamp)
  message(FATAL_ERROR "the check let a climbing include through:\n${err}")
endif()
foreach(expected "climbing.h:3: error: #include \"../player/player.h\""
                 "climbing.h:6: error: #include <../platform/vga.h>")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check's output lacks '${expected}':\n${err}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DFOLDER=${CLEAN} -DSTAMP=${WORK}/clean.stamp
  -P ${CHECK} RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/clean.stamp)
  message(FATAL_ERROR "the check failed a folder with no climbing include:\n${err}")
endif()
