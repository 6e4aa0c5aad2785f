# Build helpers shared by every folder of the suite.

# One static library per folder, from every source in it (tests and main.cpp excluded).
# A folder with no modules yet still builds an (empty) library, so that links stay stable.
function(sorvane_add_library target)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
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
  sorvane_expose_folder(${target})
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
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
    target_link_libraries(${target} PRIVATE ${library} sorvane_testsupport Qt6::Test ${ARG_LINK})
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

# One program: a library with all its logic plus a small main.cpp.
function(sorvane_add_program name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  sorvane_add_library(sorvane_${name} LINK ${ARG_LINK})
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
