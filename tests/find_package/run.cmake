# Installs the built library into a scratch prefix, then builds tests/find_package against it
# twice: through find_package(PellarinRaw CONFIG) and through pkg-config. Both consumers must
# print the demo run's function count.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DDEMO_DIR=... -DCXX=...
#         -DCXX_FLAGS=... -DGENERATOR=... -P run.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR DEMO_DIR CXX GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake: ${var} not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# Nothing of the internal layer is installed.
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
foreach(f ${installed})
  if(f MATCHES "plraw/plrawimp|PellarinRawErrors.h|\\.a$")
    message(FATAL_ERROR "internal file installed: ${f}")
  endif()
endforeach()

# 1. CMake package.
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/find_package" -B "${WORK_DIR}/cmake-consumer"
    -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-consumer")
run("${WORK_DIR}/cmake-consumer/consumer" "${DEMO_DIR}")
string(STRIP "${run_output}" count)
if(NOT count STREQUAL "3")
  message(FATAL_ERROR "find_package consumer printed '${count}', expected 3")
endif()

# 2. pkg-config.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
file(GLOB pcdir "${prefix}/lib*/pkgconfig" "${prefix}/lib/*/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
run(${PKG_CONFIG} --cflags --libs pellarinraw)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX} -std=c++17 ${extra} "${SOURCE_DIR}/tests/find_package/consumer.cpp" ${flags}
    "-Wl,-rpath,${pcdir}/.." -o "${WORK_DIR}/pc-consumer")
run("${WORK_DIR}/pc-consumer" "${DEMO_DIR}")
string(STRIP "${run_output}" count)
if(NOT count STREQUAL "3")
  message(FATAL_ERROR "pkg-config consumer printed '${count}', expected 3")
endif()

# 3. The C++ examples of README.md, built against the installed package like a reader of the
# README would: the first is a whole program, run on the demo run; the second, a fragment that
# uses `reader`, is built inside a function that has one.
file(READ "${SOURCE_DIR}/README.md" readme)
# Semicolons would split the examples as CMake list elements: held aside while they are lists.
string(REPLACE ";" "@SEMICOLON@" readme "${readme}")
string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${readme}")
list(LENGTH blocks block_count)
if(block_count LESS 2)
  message(FATAL_ERROR "README.md: expected two C++ examples, found ${block_count}")
endif()
list(GET blocks 0 program)
list(GET blocks 1 fragment)
string(REGEX REPLACE "^```cpp\n|```$" "" program "${program}")
string(REGEX REPLACE "^```cpp\n|```$" "" fragment "${fragment}")
string(REPLACE "@SEMICOLON@" ";" program "${program}")
string(REPLACE "@SEMICOLON@" ";" fragment "${fragment}")
file(WRITE "${WORK_DIR}/readme_example.cpp" "${program}
#include <vector>
void readmeFragment(PellarinRawReader& reader) {
${fragment}}
")
run(${CXX} -std=c++17 -Wall -Wextra -Werror ${extra} "${WORK_DIR}/readme_example.cpp" ${flags}
    "-Wl,-rpath,${pcdir}/.." -o "${WORK_DIR}/readme-example")
run("${WORK_DIR}/readme-example" "${DEMO_DIR}")
string(REGEX MATCHALL "function [0-9]+: [^\n]*, [0-9]+ scans, m/z [^\n]*\n" lines "${run_output}")
list(LENGTH lines line_count)
if(NOT line_count EQUAL 3)
  message(FATAL_ERROR "README example printed '${run_output}', expected one line per function")
endif()
