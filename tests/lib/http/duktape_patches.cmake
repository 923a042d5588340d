# The script engine's patch step (cmake/duktape/Apply.cmake) against Debian's
# source and two changed copies of it (cmake -P, run by CTest):
#   -DSOURCE_DIR=<Debian's source> -DPATCH_DIR=<cmake/duktape> -DVERSION=<the
#   version the patches are made for> -DPATCH=<patch> -DWORK=<scratch folder>
# The patches apply to the source as it is; a source of another version, or
# one where a hunk's context differs by one character, stops the step with a
# message that says which, and leaves no engine source behind.
file(GLOB patches "${PATCH_DIR}/*.patch")
list(SORT patches)
string(REPLACE ";" "|" patch_list "${patches}")

function(apply_to source out result message)
  file(REMOVE_RECURSE "${out}")
  file(MAKE_DIRECTORY "${out}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${source}" "-DOUT_DIR=${out}" "-DVERSION=${VERSION}"
            "-DPATCHES=${patch_list}" "-DPATCH=${PATCH}" -P "${PATCH_DIR}/Apply.cmake"
    RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(${result} "${rc}" PARENT_SCOPE)
  set(${message} "${stdout}${stderr}" PARENT_SCOPE)
endfunction()

function(expect_failure what source pattern)
  apply_to("${source}" "${WORK}/out" rc message)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${what}: the patch step went through")
  endif()
  # CMake wraps a message's lines: compared as one line.
  string(REGEX REPLACE "[ \t\r\n]+" " " message "${message}")
  if(NOT message MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: the step's message does not say '${pattern}':\n${message}")
  endif()
  if(EXISTS "${WORK}/out/duktape.c" OR EXISTS "${WORK}/out/staging")
    message(FATAL_ERROR "${what}: the failed step left files behind")
  endif()
endfunction()

function(copy_source to)
  file(REMOVE_RECURSE "${to}")
  file(MAKE_DIRECTORY "${to}")
  foreach(file duktape.c duktape.h duk_config.h)
    file(COPY_FILE "${SOURCE_DIR}/${file}" "${to}/${file}")
  endforeach()
endfunction()

# Debian's source as it is: every patch applies, and the guard is declared.
apply_to("${SOURCE_DIR}" "${WORK}/out" rc message)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the patches do not apply to ${SOURCE_DIR}:\n${message}")
endif()
file(STRINGS "${WORK}/out/duk_config.h" guard REGEX "quenta_duk_guard")
if(NOT guard)
  message(FATAL_ERROR "the patched configuration declares no guard")
endif()

# Another version of the engine.
copy_source("${WORK}/other-version")
file(READ "${WORK}/other-version/duktape.h" header)
string(REGEX REPLACE "#define DUK_VERSION([ \t]+)[0-9]+L" "#define DUK_VERSION\\129900L" header "${header}")
file(WRITE "${WORK}/other-version/duktape.h" "${header}")
expect_failure("another version" "${WORK}/other-version" "holds engine version '29900'")

# A hunk's context changed by one character (a second space in a line the
# configuration patch changes the neighbour of): no fuzz lets it through.
copy_source("${WORK}/changed-context")
file(READ "${WORK}/changed-context/duk_config.h" config)
string(REPLACE "#undef DUK_USE_INTERRUPT_DEBUG_FIXUP" "#undef  DUK_USE_INTERRUPT_DEBUG_FIXUP" config "${config}")
file(WRITE "${WORK}/changed-context/duk_config.h" "${config}")
expect_failure("a changed context" "${WORK}/changed-context" "does not apply.*FAILED")

file(REMOVE_RECURSE "${WORK}")
