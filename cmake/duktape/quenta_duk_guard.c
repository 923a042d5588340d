/* The time-out check the patched engine calls: asks the heap's guard, if it
 * has one (the fourth argument of duk_create_heap). */
#include "duktape.h"

int quenta_duk_exec_timeout_check(void *udata) {
  quenta_duk_guard *guard = (quenta_duk_guard *)udata;
  return guard && guard->expired ? guard->expired(guard) : 0;
}
