# cmake -DDIR=<folder of .ps1 files> -DOUT=<header> -P embed.cmake
#
# Turns every script text of the folder into a char array in one header, so
# the texts are data of the program without a runtime file. Arrays, not
# string literals: compilers limit the length of a literal. A file's final
# line break is not part of its text. Script texts must be ASCII without a
# carriage return: a checkout that converts line ends would change the
# bytes the program sends.
file(GLOB scripts "${DIR}/*.ps1")
list(SORT scripts)
set(body "")
foreach(path IN LISTS scripts)
  get_filename_component(stem "${path}" NAME_WE)
  string(REPLACE "_" ";" parts "${stem}")
  set(id "k")
  foreach(part IN LISTS parts)
    string(SUBSTRING "${part}" 0 1 first)
    string(SUBSTRING "${part}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND id "${first}${rest}")
  endforeach()
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "0a$" "" hex "${hex}")
  if(hex STREQUAL "")
    message(FATAL_ERROR "${path}: empty script text")
  endif()
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  if(bytes MATCHES "0x0d,")
    message(FATAL_ERROR "${path}: carriage return in a script text")
  endif()
  if(bytes MATCHES "0x[89a-f].,")
    message(FATAL_ERROR "${path}: script texts are ASCII")
  endif()
  string(LENGTH "${hex}" n)
  math(EXPR n "${n} / 2")
  string(APPEND body
    "\n/// ${stem}.ps1\n"
    "inline constexpr char ${id}Bytes[] = {${bytes}};\n"
    "inline constexpr std::string_view ${id}{${id}Bytes, ${n}};\n")
endforeach()
file(WRITE "${OUT}.tmp"
  "// The script texts of src/windows/scripts, made by embed.cmake at build\n"
  "// time: edit the .ps1 files, not this header.\n"
  "#pragma once\n\n#include <string_view>\n\nnamespace oxel::computer::ps1 {\n"
  "${body}\n}  // namespace oxel::computer::ps1\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
