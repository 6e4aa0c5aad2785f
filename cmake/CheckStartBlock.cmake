# Fails when a program starts itself anywhere but through RunProgram (common/ProgramStart):
# no source of the five programs makes its own application object or runs the start-up's
# steps, and each main.cpp calls RunProgram.
#   cmake -DROOT=<source tree> -P CheckStartBlock.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckStartBlock: ROOT not given")
endif()

# The steps that belong to RunProgram alone.
set(steps
  "QApplication [A-Za-z_]+[({]"
  "QCoreApplication [A-Za-z_]+[({]"
  "SetProgramIdentity\\("
  "InitConfigAndLanguage\\("
  "StartProgram\\(QString"
  "InstallMsgWindows\\("
  "RunMainWindow\\(")

set(faults 0)
foreach(program unstow gadgetsave nestkeep runwarden slotwright)
  file(GLOB sources ${ROOT}/apps/${program}/*.cpp ${ROOT}/apps/${program}/*.h)
  foreach(source IN LISTS sources)
    file(READ ${source} text)
    file(RELATIVE_PATH name ${ROOT} ${source})
    foreach(step IN LISTS steps)
      if(text MATCHES "${step}")
        message("${name}: a start block of its own (${CMAKE_MATCH_0})")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
  if(NOT EXISTS ${ROOT}/apps/${program}/main.cpp)
    message("apps/${program}: no main.cpp")
    math(EXPR faults "${faults} + 1")
  else()
    file(READ ${ROOT}/apps/${program}/main.cpp text)
    if(NOT text MATCHES "return RunProgram\\(")
      message("apps/${program}/main.cpp does not start through RunProgram")
      math(EXPR faults "${faults} + 1")
    endif()
  endif()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "StartBlock: ${faults} start block(s) besides RunProgram")
endif()
message("StartBlock: every program starts through RunProgram")
