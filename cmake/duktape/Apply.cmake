# Makes the engine's sources of the build from Debian's (cmake -P):
#   -DSOURCE_DIR=<duktape.c, duktape.h, duk_config.h> -DOUT_DIR=<folder>
#   -DVERSION=<DUK_VERSION the patches are made for> -DPATCHES=<a|b|...>
#   -DPATCH=<the patch program>
# Stops when the source is another version of the engine or when any hunk of
# a patch does not apply exactly (no fuzz); nothing is written then.
foreach(var SOURCE_DIR OUT_DIR VERSION PATCHES PATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "duktape: ${var} is not given")
  endif()
endforeach()

set(files duktape.c duktape.h duk_config.h)
foreach(file IN LISTS files)
  if(NOT EXISTS "${SOURCE_DIR}/${file}")
    message(FATAL_ERROR "duktape: ${SOURCE_DIR}/${file} is missing (package duktape-dev)")
  endif()
endforeach()

file(STRINGS "${SOURCE_DIR}/duktape.h" version_line REGEX "^#define[ \t]+DUK_VERSION[ \t]+[0-9]+L?[ \t]*$")
string(REGEX REPLACE "^#define[ \t]+DUK_VERSION[ \t]+([0-9]+)L?[ \t]*$" "\\1" found "${version_line}")
if(NOT found STREQUAL VERSION)
  message(FATAL_ERROR "duktape: ${SOURCE_DIR} holds engine version '${found}', the patches in "
    "cmake/duktape are made for ${VERSION}; make them anew for this version")
endif()

set(staging "${OUT_DIR}/staging")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}")
foreach(file IN LISTS files)
  file(COPY_FILE "${SOURCE_DIR}/${file}" "${staging}/${file}")
endforeach()

string(REPLACE "|" ";" PATCHES "${PATCHES}")
foreach(patch IN LISTS PATCHES)
  execute_process(
    COMMAND "${PATCH}" -p1 --fuzz=0 --batch --forward --no-backup-if-mismatch --reject-file=- -d "${staging}" -i "${patch}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${staging}")
    message(FATAL_ERROR "duktape: ${patch} does not apply to the source at ${SOURCE_DIR}:\n${out}${err}")
  endif()
endforeach()

foreach(file IN LISTS files)
  file(COPY_FILE "${staging}/${file}" "${OUT_DIR}/${file}")
endforeach()
file(REMOVE_RECURSE "${staging}")
