# The embedded JavaScript engine: Debian's duktape source (package duktape-dev),
# built once as the static library quenta_duktape and shared by every folder
# that runs scripts (proxy auto-configuration in lib/http, page scripts of the
# web view in platform/ui). The execution time-out check is switched on: a heap
# whose udata (the fourth argument of duk_create_heap) is a quenta_duk_guard is
# stopped when the guard's `expired` says so; a heap without udata runs on.
# Both make their heaps as duk::LimitedHeap (cmake/duktape/LimitedHeap.h, a
# header beside the engine's build): the guard with its deadline, and a cap on
# the bytes the engine holds; each sets its own time and cap (the PAC
# runner's time limit, the web view's script budget).
#
# The engine asks the guard only every so many bytecode instructions, so on its
# own a slow native call (a regular expression that backtracks without end, a
# host function that parses or resolves), or a loop of them, would run far past
# the time. Our changes to the engine are the patches in cmake/duktape, applied
# in name order by a build step (cmake/duktape/Apply.cmake) that reruns when
# Debian's files or a patch change. The step stops the build when the source is
# not the engine version the patches are made for, or when any hunk does not
# apply exactly.
#   01-time-check.patch: the configuration switches the check on and declares
#     the guard; the guard is asked before and after every native function
#     call and every 16,384 steps of the regular-expression matcher. A stop
#     there throws the same RangeError the bytecode check throws, and the
#     bytecode check follows at the next instruction (a script that catches
#     the error is stopped there as it is at the bytecode check).
#   02-loop-checks.patch: the property primitives (read, test, write, delete)
#     count their calls in the guard and ask it every 1,024th, so the
#     built-ins' loops over a length (join, sort, reverse, map, indexOf,
#     JSON.stringify of a shared tree, ...) stop too.
set(QUENTA_DUKTAPE_SOURCE_DIR "/usr/share/duktape" CACHE PATH "Folder with duktape.c, duktape.h, duk_config.h")
set(QUENTA_DUKTAPE_VERSION 20700)
find_program(QUENTA_PATCH patch REQUIRED)

function(quenta_duktape)
  if(TARGET quenta_duktape)
    return()
  endif()
  set(duk_out "${CMAKE_BINARY_DIR}/duktape")
  set(here "${CMAKE_SOURCE_DIR}/cmake/duktape")
  file(GLOB patches CONFIGURE_DEPENDS "${here}/*.patch")
  list(SORT patches)
  string(REPLACE ";" "|" patch_list "${patches}")
  set(debian_files
    "${QUENTA_DUKTAPE_SOURCE_DIR}/duktape.c" "${QUENTA_DUKTAPE_SOURCE_DIR}/duktape.h"
    "${QUENTA_DUKTAPE_SOURCE_DIR}/duk_config.h")
  set(made "${duk_out}/duktape.c" "${duk_out}/duktape.h" "${duk_out}/duk_config.h")
  add_custom_command(
    OUTPUT ${made}
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${QUENTA_DUKTAPE_SOURCE_DIR}" "-DOUT_DIR=${duk_out}"
            "-DVERSION=${QUENTA_DUKTAPE_VERSION}" "-DPATCHES=${patch_list}" "-DPATCH=${QUENTA_PATCH}"
            -P "${here}/Apply.cmake"
    DEPENDS ${debian_files} ${patches} "${here}/Apply.cmake"
    COMMENT "Patching the duktape source"
    VERBATIM)
  add_library(quenta_duktape STATIC ${made} "${here}/quenta_duk_guard.c")
  set_source_files_properties("${duk_out}/duktape.c" "${here}/quenta_duk_guard.c"
    PROPERTIES COMPILE_OPTIONS "-w;-fno-sanitize=all;-O2")
  target_include_directories(quenta_duktape SYSTEM PUBLIC "${duk_out}")
  target_link_libraries(quenta_duktape PUBLIC m)
endfunction()
