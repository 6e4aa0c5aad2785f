# Fails when a source includes a header of a layer above its own or beside it.
#   cmake -DROOT=<source tree> -P CheckLayering.cmake
# The layers, from the bottom: platform <- common <- dialogs, engine <- schedule <- apps.
# dialogs and engine do not see each other, nor does one program see another. The tests of a
# folder see what the folder sees plus tests/support; tests/support sees common and platform.
# fuzz/ and bench/ stand outside the layers and are not checked.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayering: ROOT not given")
endif()

set(layers platform common dialogs engine schedule apps tests)
set(sees_platform platform)
set(sees_common common platform)
set(sees_dialogs dialogs common platform)
set(sees_engine engine common platform)
set(sees_schedule schedule dialogs engine common platform)
set(sees_apps schedule dialogs engine common platform)
set(sees_tests/support tests/support common platform)

# The folder a file belongs to for the check: "apps/<program>", "tests/support" or the
# first element of its path.
function(owning_folder path result)
  if(path MATCHES "^(apps|tests)/([^/]+)/")
    set(${result} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

set(faults 0)
set(patterns)
foreach(layer ${layers})
  list(APPEND patterns ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.h.in)
endforeach()
file(GLOB_RECURSE sources RELATIVE ${ROOT} LIST_DIRECTORIES false ${patterns})
foreach(source ${sources})
  owning_folder("${source}" folder)
  if(folder MATCHES "^apps/")
    set(allowed ${folder} ${sees_apps})
  elseif(DEFINED sees_${folder})
    set(allowed ${sees_${folder}})
  else()
    continue()
  endif()
  if(source MATCHES "/tests/" AND NOT folder STREQUAL "tests/support")
    list(APPEND allowed tests/support)
  endif()

  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    owning_folder("${header}" target)
    if(target STREQUAL "")
      continue()  # a neighbour or a system header
    endif()
    string(REGEX REPLACE "/.*" "" layer "${target}")
    if(NOT layer IN_LIST layers)
      continue()  # <sys/stat.h>, <QtCore/QString> and the like
    endif()
    if(NOT target IN_LIST allowed)
      message("${source}: includes ${header}, above or beside ${folder}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "Layering: ${faults} include(s) across the layers")
endif()
message("Layering: every include goes down the layers")
