# The embedded JavaScript engine: Debian's duktape source (package duktape-dev),
# built once as the static library quenta_duktape and shared by every folder
# that runs scripts (proxy auto-configuration in lib/http, page scripts of the
# web view in platform/ui). The execution time-out check is switched on: a heap
# whose udata (the fourth argument of duk_create_heap) is a quenta_duk_guard is
# stopped when the guard's `expired` says so; a heap without udata runs on.
# Each folder that makes heaps puts its own guard there (lib/http's PAC time
# limit, the web view's script budget), so no folder owns the check.
#
# The engine asks the guard only every so many bytecode instructions, so on its
# own a slow native call (a regular expression that backtracks without end, a
# host function that parses or resolves), or a loop of them, would run far past
# the time. The copied engine source is changed in three places so that native
# work counts too: the guard is asked before and after every native function
# call, and every 16,384 steps of the regular-expression matcher; a stop there
# throws the same RangeError the bytecode check throws, and the bytecode check
# follows at the next instruction (a script that catches the error is stopped
# there as it is at the bytecode check). Each change must find
# its place in the source, or the configuration stops.
set(QUENTA_DUKTAPE_SOURCE_DIR "/usr/share/duktape" CACHE PATH "Folder with duktape.c, duktape.h, duk_config.h")

# Replaces `old` by `new` in the variable `var`; `old` must be there.
function(_quenta_duk_patch var old new)
  string(FIND "${${var}}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "duktape: the source at ${QUENTA_DUKTAPE_SOURCE_DIR} lacks `${old}`, "
      "where the time check goes in; this engine version is not the one the build knows")
  endif()
  string(REPLACE "${old}" "${new}" out "${${var}}")
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

function(quenta_duktape)
  if(TARGET quenta_duktape)
    return()
  endif()
  set(duk_out "${CMAKE_BINARY_DIR}/duktape")
  file(MAKE_DIRECTORY "${duk_out}")
  file(READ "${QUENTA_DUKTAPE_SOURCE_DIR}/duktape.c" duk_source)
  set(duk_timeout_check
    "if (DUK_USE_EXEC_TIMEOUT_CHECK(thr->heap->heap_udata)) {\n\t\t\tthr->interrupt_counter = 0;\n\t\t\tDUK_ERROR_RANGE(thr, \"execution timeout\");\n\t\t\tDUK_WO_NORETURN(return 0;);\n\t\t}")
  _quenta_duk_patch(duk_source
    "\t\t/* XXX: native funcptr could come out of call setup. */\n\t\tif (func) {"
    "\t\t/* XXX: native funcptr could come out of call setup. */\n\t\t${duk_timeout_check}\n\t\tif (func) {")
  _quenta_duk_patch(duk_source
    "\t\t\trc = funcptr(thr);\n\t\t}\n\n\t\t/* Automatic error throwing, retval check. */"
    "\t\t\trc = funcptr(thr);\n\t\t}\n\t\t${duk_timeout_check}\n\n\t\t/* Automatic error throwing, retval check. */")
  _quenta_duk_patch(duk_source
    "\t\tre_ctx->steps_count++;\n"
    "\t\tre_ctx->steps_count++;\n\t\tif ((re_ctx->steps_count & 0x3fffU) == 0 && DUK_USE_EXEC_TIMEOUT_CHECK(re_ctx->thr->heap->heap_udata)) {\n\t\t\tre_ctx->thr->interrupt_counter = 0;\n\t\t\tDUK_ERROR_RANGE(re_ctx->thr, \"execution timeout\");\n\t\t\tDUK_WO_NORETURN(return NULL;);\n\t\t}\n")
  file(WRITE "${duk_out}/duktape.c.new" "${duk_source}")
  configure_file("${duk_out}/duktape.c.new" "${duk_out}/duktape.c" COPYONLY)
  configure_file("${QUENTA_DUKTAPE_SOURCE_DIR}/duktape.h" "${duk_out}/duktape.h" COPYONLY)
  file(READ "${QUENTA_DUKTAPE_SOURCE_DIR}/duk_config.h" duk_config)
  string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK"
    "typedef struct quenta_duk_guard { int (*expired)(struct quenta_duk_guard *self); } quenta_duk_guard;\n#if defined(__cplusplus)\nextern \"C\" int quenta_duk_exec_timeout_check(void *udata);\n#else\nextern int quenta_duk_exec_timeout_check(void *udata);\n#endif\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) quenta_duk_exec_timeout_check(udata)"
    duk_config "${duk_config}")
  string(REPLACE "#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER" duk_config "${duk_config}")
  file(WRITE "${duk_out}/duk_config.h.new" "${duk_config}")
  configure_file("${duk_out}/duk_config.h.new" "${duk_out}/duk_config.h" COPYONLY)
  file(WRITE "${duk_out}/timeout_default.c.new"
    "/* The time-out check: asks the heap's guard, if it has one. */\n"
    "#include \"duktape.h\"\n"
    "int quenta_duk_exec_timeout_check(void *udata) {\n"
    "  quenta_duk_guard *guard = (quenta_duk_guard *)udata;\n"
    "  return guard && guard->expired ? guard->expired(guard) : 0;\n"
    "}\n")
  configure_file("${duk_out}/timeout_default.c.new" "${duk_out}/timeout_default.c" COPYONLY)
  add_library(quenta_duktape STATIC "${duk_out}/duktape.c" "${duk_out}/timeout_default.c")
  set_source_files_properties("${duk_out}/duktape.c" "${duk_out}/timeout_default.c"
    PROPERTIES COMPILE_OPTIONS "-w;-fno-sanitize=all;-O2")
  target_include_directories(quenta_duktape SYSTEM PUBLIC "${duk_out}")
  target_link_libraries(quenta_duktape PUBLIC m)
endfunction()
