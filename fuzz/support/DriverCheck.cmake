# Runs the driver's check target on an input that never ends, with a one
# second limit per input: the run must fail with status 70 and keep the
# input as <findings>/fuzz_driver_check-timeout.
file(REMOVE "${WORK}/findings/fuzz_driver_check-timeout")
execute_process(COMMAND "${PROGRAM}" --seconds 0 --timeout 1 --findings "${WORK}/findings" "${WORK}/spin"
                RESULT_VARIABLE status ERROR_VARIABLE err TIMEOUT 30)
if(NOT status STREQUAL "70")
  message(FATAL_ERROR "the driver ended with '${status}', not 70:\n${err}")
endif()
if(NOT err MATCHES "ran longer than the time limit")
  message(FATAL_ERROR "the driver did not say the input ran too long:\n${err}")
endif()
file(READ "${WORK}/findings/fuzz_driver_check-timeout" kept)
if(NOT kept STREQUAL "spin")
  message(FATAL_ERROR "the input kept is '${kept}', not the one that ran too long")
endif()
