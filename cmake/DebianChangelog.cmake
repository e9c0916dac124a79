# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the package's changelog (Debian's format, which lintian reads) from CHANGELOG.md:
# one entry per released version, its sections as items, its lines as they are.
# cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=velmora -DMAINTAINER="..." -DVERSION=x.y.z -P
# Read whole and split by hand: a list would split the lines at their semicolons too.
file(READ "${INPUT}" text)
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(out "")
set(entry "")
set(date "")
set(first_version "")

# Closes the entry being written with its trailer line: " -- maintainer  RFC 2822 date".
macro(close_entry)
  if(entry)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d "${date} 12:00:00 UTC"
                    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "CHANGELOG.md: not a date: ${date}")
    endif()
    string(APPEND out "${entry}\n -- ${MAINTAINER}  ${stamp}\n\n")
    set(entry "")
  endif()
endmacro()

set(in_release FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^## \\[([0-9][^]]*)\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    close_entry()
    set(in_release TRUE)
    set(date "${CMAKE_MATCH_2}")
    if(NOT first_version)
      set(first_version "${CMAKE_MATCH_1}")
    endif()
    set(entry "${PACKAGE} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
  elseif(line MATCHES "^## ")
    close_entry()
    set(in_release FALSE) # [Unreleased]
  elseif(in_release AND line MATCHES "^### (.*)$")
    string(APPEND entry "\n  * ${CMAKE_MATCH_1}:\n")
  elseif(in_release AND line MATCHES "^- (.*)$")
    string(APPEND entry "    - ${CMAKE_MATCH_1}\n")
  elseif(in_release AND line MATCHES "^  (.*)$")
    string(APPEND entry "      ${CMAKE_MATCH_1}\n")
  elseif(in_release AND NOT line STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md: a release holds only ### sections and - items: ${line}")
  endif()
endforeach()
close_entry()

if(NOT first_version STREQUAL VERSION)
  message(FATAL_ERROR "CHANGELOG.md's latest release is ${first_version}, the program's version ${VERSION}")
endif()
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
string(REPLACE "<semicolon>" ";" out "${out}")
file(WRITE "${OUTPUT}" "${out}")
