# Fails when a file of a core (code that runs without a window) includes a header of QtGui or
# QtWidgets, or a suite header that belongs to no core (generated headers are not checked).
#   cmake -DROOT=<source tree> -DCORES=<list file> -DWIDGET_HEADERS=<dir>,<dir>...
#         -P CheckCoreIncludes.cmake
# CORES holds the core files, one path relative to ROOT a line (the build writes it as
# core-files.txt). WIDGET_HEADERS are the include folders of the window modules of Qt: an
# include <QName> is a window header when one of them holds QName.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT CORES OR NOT WIDGET_HEADERS)
  message(FATAL_ERROR "CheckCoreIncludes: ROOT, CORES and WIDGET_HEADERS are needed")
endif()

string(REPLACE "," ";" widget_dirs "${WIDGET_HEADERS}")
set(widget_modules)
foreach(dir ${widget_dirs})
  get_filename_component(module ${dir} NAME)
  list(APPEND widget_modules ${module})
endforeach()

# The suite's own folders, as CheckLayering knows them.
set(layers platform common dialogs engine schedule apps tests)

file(STRINGS ${CORES} cores)
set(faults 0)
foreach(source ${cores})
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    if(NOT line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(header "${CMAKE_MATCH_2}")
    if(header MATCHES "^([^/]+)/")
      set(first "${CMAKE_MATCH_1}")
      if(first IN_LIST widget_modules)
        message("${source}: includes ${header}, a window header")
        math(EXPR faults "${faults} + 1")
      elseif(first IN_LIST layers AND EXISTS ${ROOT}/${header} AND NOT header IN_LIST cores)
        message("${source}: includes ${header}, which belongs to no core")
        math(EXPR faults "${faults} + 1")
      endif()
      continue()
    endif()
    foreach(dir ${widget_dirs})
      if(EXISTS ${dir}/${header})
        message("${source}: includes ${header}, a window header")
        math(EXPR faults "${faults} + 1")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "CoreIncludes: ${faults} window include(s) in the cores")
endif()
list(LENGTH cores count)
message("CoreIncludes: the ${count} core files include no window header")
