# Run as a script (cmake -DOUT=... -DVERSION=... -DHEADERS=a.h;b.h -P ModuleBuild.cmake): writes the
# source of mode13::module_build(), the stamp the program and its modules compare before a module
# is used. It is the version and a hash of every header the program and its modules share, so a
# module built from other headers (a type that gained a field) is refused rather than called, and
# no stamp is ever kept by hand.
list(SORT HEADERS)
set(all "")
foreach(h ${HEADERS})
  file(READ ${h} text)
  string(APPEND all "${h}\n${text}\n")
endforeach()
string(SHA256 hash "${all}")
string(SUBSTRING "${hash}" 0 16 hash)
set(content "// Made by cmake/ModuleBuild.cmake from the shared headers; not to be edited.
#include \"host/common/module_loader.h\"

namespace mode13 {
const char* module_build() { return \"${VERSION}/${hash}\"; }
}  // namespace mode13
")
# Left alone when unchanged, so that only a change to a header builds the stamp again.
if(EXISTS ${OUT})
  file(READ ${OUT} before)
endif()
if(NOT "${before}" STREQUAL "${content}")
  file(WRITE ${OUT} "${content}")
endif()
