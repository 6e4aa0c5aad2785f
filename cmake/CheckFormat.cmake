# Fails when a source differs from what clang-format makes of it under the repository's
# .clang-format, naming each such file. Run as: cmake -DROOT=<dir> -DCLANG_FORMAT=<program>
# [-DSTYLE=<file>] -P CheckFormat.cmake. The fixtures under cmake/tests are left alone: they
# hold faults on purpose.
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "Format: clang-format was not found; install it (./setup.sh does)")
endif()
if(NOT STYLE)
  set(STYLE ${ROOT}/.clang-format)
endif()

# Build folders are not walked: they may hold thousands of files.
file(GLOB tops RELATIVE ${ROOT} ${ROOT}/*)
list(FILTER tops EXCLUDE REGEX "^(build.*|\\..*)$")
set(sources)
foreach(top ${tops})
  if(IS_DIRECTORY ${ROOT}/${top})
    file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${top}/*.h ${ROOT}/${top}/*.cpp)
  elseif(top MATCHES "\\.(h|cpp)$")
    set(found ${top})
  else()
    set(found)
  endif()
  list(APPEND sources ${found})
endforeach()
list(FILTER sources EXCLUDE REGEX "^cmake/tests/")
list(SORT sources)

# One run over every file: a process per file takes minutes on a busy machine.
list(TRANSFORM sources PREPEND ${ROOT}/ OUTPUT_VARIABLE paths)
execute_process(COMMAND ${CLANG_FORMAT} --style=file:${STYLE} --dry-run --Werror ${paths}
                ERROR_VARIABLE report RESULT_VARIABLE status)
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error:" faults "${report}")
set(unformatted)
foreach(fault ${faults})
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error:$" "" path "${fault}")
  file(RELATIVE_PATH name ${ROOT} ${path})
  list(APPEND unformatted ${name})
endforeach()
list(REMOVE_DUPLICATES unformatted)

list(LENGTH unformatted count)
if(count EQUAL 0 AND NOT status EQUAL 0)
  message(FATAL_ERROR "Format: clang-format failed:\n${report}")
endif()
if(count GREATER 0)
  list(JOIN unformatted "\n  " names)
  message(FATAL_ERROR "Format: ${count} file(s) differ from clang-format's output "
                      "(run clang-format -i on them):\n  ${names}")
endif()
list(LENGTH sources total)
message(STATUS "Format: ${total} files as clang-format makes them")
