# Build helpers shared by every folder of the suite.

# One static library per folder, from every source in it (tests and main.cpp excluded).
# A folder with no modules yet still builds an (empty) library, so that links stay stable.
#
#   sorvane_add_library(<target> [CORE [<module>...]] [LINK <lib>...] [WINDOW_LINK <lib>...])
#
# A core is code that runs without a window: it links Qt Core (and the cores below it) only,
# so that a widget in it does not compile, and the CoreIncludes test checks its includes.
#   CORE alone: the whole folder is a core.
#   CORE <module>...: those modules become <target>_core, linking Qt6::Core and LINK; the rest
#     of the folder becomes <target>, linking <target>_core and WINDOW_LINK. A module is its
#     header and source and the sources of its parts: <Module>.h, <Module>.cpp,
#     <Module><Part>.h/.cpp with Part starting with a capital.
#   no CORE: one library linking LINK and WINDOW_LINK, not checked.
function(sorvane_add_library target)
  cmake_parse_arguments(ARG "" "" "CORE;LINK;WINDOW_LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT "CORE" IN_LIST ARGN)
    sorvane_static_library(${target} "${sources}")
    sorvane_expose_folder(${target})
    target_link_libraries(${target} PUBLIC ${ARG_LINK} ${ARG_WINDOW_LINK})
    return()
  endif()
  if(NOT ARG_CORE)
    sorvane_static_library(${target} "${sources}")
    sorvane_expose_folder(${target})
    target_link_libraries(${target} PUBLIC Qt6::Core ${ARG_LINK})
    sorvane_register_core(${target} "${sources}")
    return()
  endif()

  set(core_sources)
  foreach(module ${ARG_CORE})
    set(found FALSE)
    foreach(source ${sources})
      get_filename_component(name ${source} NAME)
      if(name MATCHES "^${module}([A-Z][A-Za-z0-9]*)?\\.(h|cpp)$")
        list(APPEND core_sources ${source})
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${target}: the core module ${module} has no files")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES core_sources)
  set(window_sources ${sources})
  list(REMOVE_ITEM window_sources ${core_sources})

  sorvane_static_library(${target}_core "${core_sources}")
  sorvane_expose_files(${target}_core "${core_sources}")
  target_link_libraries(${target}_core PUBLIC Qt6::Core ${ARG_LINK})
  sorvane_register_core(${target}_core "${core_sources}")

  sorvane_static_library(${target} "${window_sources}")
  sorvane_expose_folder(${target})
  target_link_libraries(${target} PUBLIC ${target}_core ${ARG_WINDOW_LINK})
  set_target_properties(${target} PROPERTIES SORVANE_CORE ${target}_core)
endfunction()

# A static library of the given sources (an empty one when there are none).
function(sorvane_static_library target sources)
  if(NOT sources)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${empty} "// This folder has no modules yet.\n")
    set(sources ${empty})
  endif()
  add_library(${target} STATIC ${sources})
  # Automoc does not notice a header that the glob newly finds; forget its last run when the
  # list of sources changed, so that it scans again.
  list(JOIN sources "\n" listing)
  set(listfile ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(previous "")
  if(EXISTS ${listfile})
    file(READ ${listfile} previous)
  endif()
  if(NOT previous STREQUAL listing)
    file(WRITE ${listfile} "${listing}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# Notes a core and its files for sorvane_check_cores and the CoreIncludes test.
function(sorvane_register_core target sources)
  set_property(GLOBAL APPEND PROPERTY SORVANE_CORES ${target})
  set_target_properties(${target} PROPERTIES SORVANE_CORE ${target})
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    set_property(GLOBAL APPEND PROPERTY SORVANE_CORE_FILES ${relative})
  endforeach()
endfunction()

# A library sees only its own folder and, through what it links, the folders of the layers
# below it: its include path is a folder of its own that holds one link to its source folder
# under the same relative name ("engine", "apps/unstow", "tests/support"). An include that
# goes up or sideways then fails to compile; the Layering test names it in any case.
function(sorvane_expose_folder target)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${view}/${relative} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  # Made again at each configure: a build folder copied from another checkout points home.
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${view}/${relative} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${view})
endfunction()

# The include view of a core that shares its folder with window code: links to the core's own
# headers only, so that a core file including a window header of its folder does not compile.
function(sorvane_expose_files target sources)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${view}/${relative})
  # Links of headers that left the core go; the rest are made again.
  file(GLOB stale ${view}/${relative}/*)
  if(stale)
    file(REMOVE ${stale})
  endif()
  foreach(source ${sources})
    if(source MATCHES "\\.h$")
      get_filename_component(name ${source} NAME)
      file(CREATE_LINK ${source} ${view}/${relative}/${name} SYMBOLIC)
    endif()
  endforeach()
  # The folder's test helpers (fakes, fixtures) serve the tests of the layers above as well.
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/tests ${view}/${relative}/tests SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${view})
endfunction()

# Every tests/tst_<Module>.cpp becomes one Qt Test executable, registered with CTest
# under the module's name. Widget tests run on the offscreen platform.
function(sorvane_add_tests library)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
  foreach(source ${tests})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "^tst_" "" module ${name})
    set(target test_${module})
    add_executable(${target} ${source})
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${module}
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # The test of a core module links the core alone, so that it shows the core needs no window.
    set(core "")
    if(TARGET ${library})
      get_target_property(core ${library} SORVANE_CORE)
    endif()
    if(core AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${module}.h)
      get_property(core_files GLOBAL PROPERTY SORVANE_CORE_FILES)
      file(RELATIVE_PATH header ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${module}.h)
      if(header IN_LIST core_files)
        set(linked ${core})
      else()
        set(linked ${library})
      endif()
    else()
      set(linked ${library})
    endif()
    target_link_libraries(${target} PRIVATE ${linked} sorvane_testsupport Qt6::Test ${ARG_LINK})
    target_compile_definitions(${target} PRIVATE
      SORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      SORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${module} COMMAND ${target})
    # The archive tests compare against outside tools hundreds of times: on a loaded machine
    # they need minutes, and a hang still ends within the budget.
    set_tests_properties(${module} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
      TIMEOUT 900)
  endforeach()
endfunction()

# One program: a library with all its logic plus a small main.cpp. CORE, LINK and
# WINDOW_LINK as for sorvane_add_library: sorvane_<name>_core holds its rules and its run.
function(sorvane_add_program name)
  sorvane_add_library(sorvane_${name} ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE sorvane_${name})
  sorvane_add_tests(sorvane_${name})
endfunction()

# Compiles every <root>/<domain>/<language>.po with msgfmt (format strings checked) into
# <destination>/<language>/LC_MESSAGES/<domain>.mo; destination defaults to the build tree's
# catalogue folder. Returns nothing; the target sorvane_catalogues builds them all.
function(sorvane_add_catalogues root)
  cmake_parse_arguments(ARG "" "DESTINATION;TARGET" "" ${ARGN})
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${SORVANE_LOCALE_DIR})
  endif()
  if(NOT ARG_TARGET)
    set(ARG_TARGET sorvane_catalogues)
  endif()
  file(GLOB pofiles CONFIGURE_DEPENDS ${root}/*/*.po)
  set(outputs)
  foreach(po ${pofiles})
    get_filename_component(language ${po} NAME_WE)
    get_filename_component(domaindir ${po} DIRECTORY)
    get_filename_component(domain ${domaindir} NAME)
    set(mo ${ARG_DESTINATION}/${language}/LC_MESSAGES/${domain}.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DESTINATION}/${language}/LC_MESSAGES
      COMMAND ${MSGFMT_EXECUTABLE} --check-format -o ${mo} ${po}
      DEPENDS ${po} VERBATIM)
    list(APPEND outputs ${mo})
  endforeach()
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
endfunction()

# Called once every target exists: a core that reaches QtGui or QtWidgets, or a suite library
# that is no core, through anything it links, fails the configure (a core file would else
# find the widget headers after all). Writes the list of core files for CoreIncludes.
function(sorvane_check_cores)
  get_property(cores GLOBAL PROPERTY SORVANE_CORES)
  foreach(core ${cores})
    set(pending ${core})
    set(seen)
    while(pending)
      list(POP_FRONT pending current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      set(links)
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(more ${current} ${property})
        if(more)
          list(APPEND links ${more})
        endif()
      endforeach()
      foreach(link ${links})
        # $<LINK_ONLY:Qt6::Core> and the like name the target inside
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
        if(link MATCHES "^Qt6::(Gui|Widgets|PrintSupport|OpenGL|OpenGLWidgets)$")
          message(FATAL_ERROR "The core ${core} links ${link} (through ${current})")
        endif()
        if(link MATCHES "^sorvane_" AND NOT link IN_LIST cores)
          message(FATAL_ERROR "The core ${core} links ${link}, which is no core (through ${current})")
        endif()
        if(TARGET ${link})
          list(APPEND pending ${link})
        endif()
      endforeach()
    endwhile()
  endforeach()

  get_property(files GLOBAL PROPERTY SORVANE_CORE_FILES)
  list(SORT files)
  list(JOIN files "\n" listing)
  set(listfile ${CMAKE_BINARY_DIR}/core-files.txt)
  set(previous "")
  if(EXISTS ${listfile})
    file(READ ${listfile} previous)
  endif()
  if(NOT previous STREQUAL "${listing}\n")
    file(WRITE ${listfile} "${listing}\n")
  endif()
endfunction()
