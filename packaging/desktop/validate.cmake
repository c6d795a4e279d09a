# Checks the AppStream metainfo and the desktop entry as software centres and
# menus read them: the newest release is this version, and the validators
# find no error and no warning. Reported as skipped where a validator is not
# installed; never touches the network.
# cmake -DMETAINFO=<metainfo> -DDESKTOP=<desktop entry> -DVERSION=<project version> -P validate.cmake

cmake_minimum_required(VERSION 3.21)

foreach(var METAINFO DESKTOP VERSION)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

# Releases are listed newest first: the first is the one being built.
file(READ "${METAINFO}" xml)
string(REGEX MATCH "<release [^>]*version=\"([^\"]+)\"[^>]*date=\"([0-9-]+)\"" _ "${xml}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${METAINFO}: newest release is '${CMAKE_MATCH_1}', not ${VERSION}: "
                      "add <release version=\"${VERSION}\" date=\"YYYY-MM-DD\"> at the top")
endif()
get_filename_component(desktop_id "${DESKTOP}" NAME)
if(NOT xml MATCHES "<launchable type=\"desktop-id\">${desktop_id}</launchable>")
  message(FATAL_ERROR "${METAINFO}: does not launch ${desktop_id}")
endif()

set(missing "")
# A validator's report, shown whether it passes or not; any warning fails.
macro(run_validator)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE ";" " " command "${ARGN}")
  message("${command}:\n${out}")
  if(NOT rc EQUAL 0 OR out MATCHES "(^|\n) *(E|W):|error|warning")
    message(FATAL_ERROR "${ARGV0} failed (${rc})")
  endif()
endmacro()

find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  run_validator("${APPSTREAMCLI}" validate --pedantic --no-net "${METAINFO}")
else()
  string(APPEND missing " appstreamcli (package appstream)")
endif()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  run_validator("${DESKTOP_FILE_VALIDATE}" "${DESKTOP}")
else()
  string(APPEND missing " desktop-file-validate (package desktop-file-utils)")
endif()
if(missing)
  message("SKIPPED: not installed:${missing}")
endif()
