# cmake -DEMBED=<embed.cmake> -DWORK=<scratch folder> -P embed_test.cmake
#
# The build step of the script texts: a file's text is its bytes without
# the final line break, named by the file; a carriage return, a non-ASCII
# byte or an empty text fails the build.
function(embed dir out result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUT=${out} -P ${EMBED}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  set(${result} ${rc} PARENT_SCOPE)
endfunction()

function(expect_refused name content)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/bad_text.ps1 "${content}")
  embed(${dir} ${dir}/out.h rc)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: the text was embedded")
  endif()
endfunction()

# Accepted: the final line break is dropped, one inner line break kept.
set(dir ${WORK}/good)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/two_lines.ps1 "a{{x}}\nb\n")
file(WRITE ${dir}/ends_blank.ps1 "c\n\n")
embed(${dir} ${dir}/out.h rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "good texts refused")
endif()
file(READ ${dir}/out.h header)
foreach(want
    "kTwoLinesBytes[] = {0x61,0x7b,0x7b,0x78,0x7d,0x7d,0x0a,0x62,};"
    "kTwoLines{kTwoLinesBytes, 8};"
    "kEndsBlankBytes[] = {0x63,0x0a,};"
    "kEndsBlank{kEndsBlankBytes, 2};")
  string(FIND "${header}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the header: ${want}\n${header}")
  endif()
endforeach()

expect_refused(crlf "a\r\nb\n")
expect_refused(lone_cr "a\rb")
expect_refused(non_ascii "café\n")
expect_refused(empty "\n")
