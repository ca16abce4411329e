# Turns a file into a C++ header holding its bytes, for assets compiled into a program:
#   cmake -DINPUT=FILE -DOUTPUT=HEADER -DNAME=Name -P embed.cmake
# The header defines plraw_assets::kName, a std::string_view of exactly the file's bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "embed.cmake: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line (the regular expressions of CMake know no repetition count).
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${source} by cmake/embed.cmake at build time: edit ${source}, not this.\n"
  "#pragma once\n\n#include <string_view>\n\nnamespace plraw_assets {\n\n"
  "inline constexpr char k${NAME}Bytes[] = {\n    ${bytes}};\n"
  "inline constexpr std::string_view k${NAME}(k${NAME}Bytes, sizeof k${NAME}Bytes);\n\n"
  "}  // namespace plraw_assets\n")
# Rewritten only when the bytes changed, so that an unchanged asset compiles nothing again.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
