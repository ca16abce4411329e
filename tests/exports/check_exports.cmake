# The shared library exports the public classes of Corlane::Lib::PellarinRaw and nothing else,
# apart from standard library template code the compiler instantiated for them.
#
#   cmake -DLIBRARY=.../libpellarinraw.so -P check_exports.cmake
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -DC --defined-only "${LIBRARY}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(public 0)
foreach(line ${lines})
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "vessandor|plraw_synth")
    message(FATAL_ERROR "internal symbol exported: ${line}")
  elseif(line MATCHES "Corlane::Lib::PellarinRaw::")
    math(EXPR public "${public} + 1")
  elseif(NOT line MATCHES " std::|^[0-9a-f]+ [A-Za-z] (void |bool |int |char )?std::")
    message(FATAL_ERROR "unexpected exported symbol: ${line}")
  endif()
endforeach()
if(public EQUAL 0)
  message(FATAL_ERROR "no public symbol exported")
endif()
message(STATUS "${public} public symbols")
