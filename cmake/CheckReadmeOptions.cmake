# Fails when the README's command-line tables and the programs' option tables differ, or a
# program's table of exit statuses and the codes the program declares.
#   cmake -DROOT=<source tree> -P CheckReadmeOptions.cmake
# Each program's section of the README ("### Name: `command ...`") lists its options as table
# rows that begin with "| `-word"; they must be the words of the program's parser, in the
# parser's order (an abbreviation means the first word that fits). A word of the parser that
# every program reads at start-up may stand in "### Start options of every program" instead.
# A section's rows that begin with "| N |" (N a number) are its exit statuses; they must be the
# values the program's declaration of its exit codes gives, in the same order. The anchor that
# a program's Help button opens stands right before its section's heading.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckReadmeOptions: ROOT not given")
endif()

# program;README heading;source;the start of its table (a regular expression). The table is
# the one the parser tests and the program's --help prints.
set(tables
  "start|Start options of every program|common/LangUtils.cpp|StartOptions = {"
  "unstow|Unstow: |apps/unstow/RestoreRulesSettings.cpp|UnstowOptions = {"
  "gadgetsave|Gadgetsave: |apps/gadgetsave/DeviceRulesSettings.cpp|GadgetOptions = {"
  "nestkeep|Nestkeep: |apps/nestkeep/NestkeepRules.cpp|NestkeepOptions = {"
  "runwarden|Runwarden: |apps/runwarden/StarterRunForce.cpp|StarterOptions = {"
  "slotwright|Slotwright: |apps/slotwright/SlotwrightRun.cpp|SlotwrightOptions = {")

# A parser that tests its words one by one instead of through its table: program;source;the
# start of the parser. Its words must be its table's, in the same order.
set(parsers
  "slotwright|apps/slotwright/SlotwrightRun.cpp|ParseSlotwrightCommand\\(")

# program;README heading;source;the start of the declaration of its exit codes (one
# "name = value" a line, up to the line that closes it).
set(exit_codes
  "gadgetsave|Gadgetsave: |apps/gadgetsave/DeviceRun.h|enum TGadgetExitCode {"
  "slotwright|Slotwright: |apps/slotwright/SlotwrightRun.h|enum TStepExitCode {")

# The anchors that the programs' Help buttons open (HelpSection), each right before its
# section's heading: anchor;README heading.
set(anchors
  "unstow|Unstow: "
  "gadgetsave|Gadgetsave: "
  "nestkeep|Nestkeep: "
  "runwarden|Runwarden: "
  "slotwright|Slotwright: "
  "scheduled-tasks|The runner of scheduled tasks: ")

set(faults 0)
macro(fault text)
  message("${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

if(NOT EXISTS ${ROOT}/README.md)
  message(FATAL_ERROR "CheckReadmeOptions: no README.md in ${ROOT}")
endif()
file(STRINGS ${ROOT}/README.md readme)

# The first capture of Pattern in each of the items after it.
function(captures pattern result)
  set(values)
  foreach(item IN LISTS ARGN)
    string(REGEX REPLACE "${pattern}" "\\1" value "${item}")
    list(APPEND values ${value})
  endforeach()
  set(${result} ${values} PARENT_SCOPE)
endfunction()

# The first capture of Pattern in each line of a README section that it matches, in order.
function(readme_rows heading pattern result)
  set(rows)
  set(inside FALSE)
  foreach(line IN LISTS readme)
    if(line MATCHES "^##")
      string(FIND "${line}" "### ${heading}" at)
      if(at EQUAL 0)
        set(inside TRUE)
      else()
        set(inside FALSE)
      endif()
    elseif(inside AND line MATCHES "${pattern}")
      list(APPEND rows ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${result} ${rows} PARENT_SCOPE)
endfunction()

# The text of Source from the first match of Start up to the line that closes it ("};").
function(declaration source start result)
  file(READ ${ROOT}/${source} text)
  string(REGEX MATCH "${start}.*" block "${text}")
  string(FIND "${block}" "\n};" end)
  if(end GREATER 0)
    string(SUBSTRING "${block}" 0 ${end} block)
  endif()
  set(${result} "${block}" PARENT_SCOPE)
endfunction()

# The words of a table: the first quoted word of each of its rows ({"word", ...}).
function(table_words source start result)
  declaration(${source} "${start}" table)
  string(REGEX MATCHALL "\n *\\{\"[a-z]+\"," found "${table}")
  captures(".*\"([a-z]+)\".*" words ${found})
  set(${result} ${words} PARENT_SCOPE)
endfunction()

# The words a parser without a table compares with IsAbbrevOf, up to the end of the function.
function(parser_words source start result)
  file(READ ${ROOT}/${source} text)
  string(REGEX MATCH "${start}.*\n}\n" body "${text}")
  string(REGEX MATCH "^[^}]*(\n[^\n}][^\n]*)*\n}" table "${body}")
  string(REGEX MATCHALL "IsAbbrevOf\\([A-Za-z]+, QStringLiteral\\(\"[a-z]+\"\\)\\)" found "${table}")
  captures(".*\"([a-z]+)\".*" words ${found})
  set(${result} ${words} PARENT_SCOPE)
endfunction()

# The values of a declaration of exit codes, in order.
function(declared_codes source start result)
  declaration(${source} "${start}" block)
  string(REGEX MATCHALL "\n *[A-Za-z_][A-Za-z0-9_]* = [0-9]+" found "${block}")
  captures(".* = ([0-9]+)$" codes ${found})
  set(${result} ${codes} PARENT_SCOPE)
endfunction()

set(start_words)
foreach(entry IN LISTS tables)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 heading)
  list(GET fields 2 source)
  list(GET fields 3 start)
  if(NOT EXISTS ${ROOT}/${source})
    fault("${program}: ${source} not found")
    continue()
  endif()
  table_words(${source} "${start}" parsed)
  set(table_${program} ${parsed})
  readme_rows("${heading}" "^\\| `-([A-Za-z]+)" documented)
  if(NOT parsed)
    fault("${program}: no option table found in ${source}")
    continue()
  endif()
  if(NOT documented)
    fault("${program}: no options in the README's section \"### ${heading}\"")
    continue()
  endif()
  if(program STREQUAL "start")
    set(start_words ${parsed})
  endif()
  foreach(word IN LISTS documented)
    if(NOT word IN_LIST parsed)
      fault("${program}: -${word} is in the README but not in the parser (${source})")
    endif()
  endforeach()
  set(in_order)
  foreach(word IN LISTS parsed)
    if(word IN_LIST documented)
      list(APPEND in_order ${word})
    elseif(NOT word IN_LIST start_words)
      fault("${program}: -${word} of the parser (${source}) is not in the README")
    endif()
  endforeach()
  if(NOT in_order STREQUAL documented)
    string(REPLACE ";" " " a "${documented}")
    string(REPLACE ";" " " b "${in_order}")
    fault("${program}: the README lists ${a}, the parser tests ${b}")
  endif()
endforeach()

foreach(entry IN LISTS parsers)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 source)
  list(GET fields 2 start)
  if(NOT EXISTS ${ROOT}/${source})
    fault("${program}: ${source} not found")
    continue()
  endif()
  parser_words(${source} "${start}" tested)
  if(NOT tested STREQUAL table_${program})
    string(REPLACE ";" " " a "${table_${program}}")
    string(REPLACE ";" " " b "${tested}")
    fault("${program}: its table lists ${a}, its parser (${source}) tests ${b}")
  endif()
endforeach()

foreach(entry IN LISTS exit_codes)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 heading)
  list(GET fields 2 source)
  list(GET fields 3 start)
  if(NOT EXISTS ${ROOT}/${source})
    fault("${program}: ${source} not found")
    continue()
  endif()
  declared_codes(${source} "${start}" declared)
  readme_rows("${heading}" "^\\| ([0-9]+) \\|" documented)
  if(NOT declared)
    fault("${program}: no exit codes declared in ${source}")
  elseif(NOT documented STREQUAL declared)
    string(REPLACE ";" " " a "${documented}")
    string(REPLACE ";" " " b "${declared}")
    fault("${program}: the README gives the exit statuses ${a}, ${source} declares ${b}")
  endif()
endforeach()

foreach(entry IN LISTS anchors)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 anchor)
  list(GET fields 1 heading)
  set(before "")
  set(found FALSE)
  foreach(line IN LISTS readme)
    string(FIND "${line}" "### ${heading}" at)
    if(at EQUAL 0)
      set(found TRUE)
      break()
    endif()
    if(NOT line STREQUAL "")
      set(before "${line}")
    endif()
  endforeach()
  if(NOT found)
    fault("${anchor}: no section \"### ${heading}\" in the README")
  elseif(NOT before STREQUAL "<a id=\"${anchor}\"></a>")
    fault("${anchor}: the README's anchor of its Help is not right before \"### ${heading}\"")
  endif()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "ReadmeOptions: ${faults} difference(s) between the README and the programs")
endif()
message("ReadmeOptions: the README's command lines, exit statuses and Help anchors match the programs")
