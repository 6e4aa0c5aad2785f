# What `cmake --install build --prefix PREFIX` puts below PREFIX: the programs and the runner of
# scheduled tasks in bin/, the shared files in share/sorvane/ (catalogues, the mail sender's
# TLS files, the manual), and a desktop entry and an icon for each program. The programs find
# the shared files from where they run (bin/../share/sorvane), so the build tree and every
# prefix work alike; shortcuts and scheduled tasks they write name the program that wrote them.

# The manual the Help buttons open: the README as one page, made with the distribution's
# Markdown module (python3-markdown) for the system's own Python.
find_program(SORVANE_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT SORVANE_SYSTEM_PYTHON)
  find_program(SORVANE_SYSTEM_PYTHON python3 REQUIRED)
endif()
set(SORVANE_MANUAL ${CMAKE_BINARY_DIR}/share/sorvane/help/sve-help.html)
add_custom_command(OUTPUT ${SORVANE_MANUAL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/sorvane/help
  COMMAND ${SORVANE_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/manual.py
          ${CMAKE_SOURCE_DIR}/README.md ${SORVANE_MANUAL}
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/manual.py VERBATIM)
add_custom_target(sorvane_manual ALL DEPENDS ${SORVANE_MANUAL})

# Everything a program needs beside itself at run time; `setup.sh run` builds only this and the
# program.
add_custom_target(sorvane_shared_files)
add_dependencies(sorvane_shared_files sorvane_manual sorvane_mail_certificates sorvane_catalogues)

# program|name|comment|what a launch passes (Unstow opens backup files, Gadgetsave a task file)
set(sorvane_desktop_programs
  "unstow|Unstow|Restore files from backups| %F"
  "gadgetsave|Gadgetsave|Back up portable devices| %f"
  "nestkeep|Nestkeep|Back up and restore mail profiles|"
  "runwarden|Runwarden|Start backups as another user|"
  "slotwright|Slotwright|Alternating backup schedules|")

install(TARGETS unstow gadgetsave nestkeep runwarden slotwright taskrun RUNTIME DESTINATION bin)
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/sorvane DESTINATION share)

foreach(entry ${sorvane_desktop_programs})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 name)
  list(GET fields 2 comment)
  list(LENGTH fields count)
  set(arguments "")
  if(count GREATER 3)
    list(GET fields 3 arguments)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/sorvane-${program}.svg
          DESTINATION share/icons/hicolor/scalable/apps)
  # The entry names the installed program by its full path, known only when installing
  # (--prefix may differ from the configured prefix). Quoted as desktop entries want it.
  install(CODE "
    set(PROGRAM ${program})
    set(NAME \"${name}\")
    set(COMMENT \"${comment}\")
    set(EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
    foreach(special \"\\\\\" \"\\\"\" \"`\" \"$\")
      string(REPLACE \"\${special}\" \"\\\\\${special}\" EXEC \"\${EXEC}\")
    endforeach()
    string(REPLACE \"\\\\\" \"\\\\\\\\\" EXEC \"\${EXEC}\")
    set(EXEC \"\\\"\${EXEC}\\\"${arguments}\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/sorvane-${program}.desktop\")
    message(STATUS \"Installing: \${target}\")
    configure_file(${CMAKE_SOURCE_DIR}/data/sorvane-program.desktop.in \"\${target}\" @ONLY)
  ")
endforeach()
