# Installs the build tree into a scratch prefix and checks that what the
# desktop entry, the metainfo and the documents point at was installed with
# them, that each PNG icon has the size its folder names, that every program
# has its manual page and every example its installed copy, and that the
# command-line programs have their shell completion where each shell looks
# for it, and that the window's part and the rest split the install in two.
# cmake -DBUILD_DIR=<build tree> -DPREFIX=<scratch prefix> -DMAN_DIR=<man pages' source>
#       -DEXAMPLES_DIR=<examples' source> -DDOC_DIR=<CMAKE_INSTALL_DOCDIR> -P install_test.cmake

cmake_minimum_required(VERSION 3.21)

foreach(var BUILD_DIR PREFIX MAN_DIR EXAMPLES_DIR DOC_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

# The documents go where CMAKE_INSTALL_DOCDIR says, under the prefix when it
# is relative.
if(IS_ABSOLUTE "${DOC_DIR}")
  set(docdir "${DOC_DIR}")
else()
  set(docdir "${PREFIX}/${DOC_DIR}")
endif()
set(entry "${PREFIX}/share/applications/quar-zt.desktop")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/quar-zt.svg")
foreach(f bin/quar-zt bin/quar-zt-demo bin/quar-zt-cli bin/quar-zt-sim share/applications/quar-zt.desktop
          share/icons/hicolor/scalable/apps/quar-zt.svg)
  if(NOT EXISTS "${PREFIX}/${f}")
    fail("missing: ${f}")
  endif()
endforeach()
# The documents a user reads, and not the developer's.
include(${CMAKE_CURRENT_LIST_DIR}/docs.cmake)
foreach(f ${quar_user_docs} LICENSE examples/quar-zt-collect.service
          examples/quar-zt-collect.timer examples/quar-zt-collect.cron
          examples/quar-zt-failure@.service examples/quar-zt-watch.service)
  if(NOT EXISTS "${docdir}/${f}")
    fail("missing: ${docdir}/${f}")
  endif()
endforeach()
foreach(f docs/ARCHITECTURE.md docs/DEVELOPMENT.md)
  if(EXISTS "${docdir}/${f}")
    fail("a developer's document is installed: ${docdir}/${f}")
  endif()
endforeach()

foreach(exe quar-zt quar-zt-demo quar-zt-cli quar-zt-sim)
  execute_process(COMMAND test -x "${PREFIX}/bin/${exe}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("not executable: bin/${exe}")
  endif()
endforeach()

# Every page written is installed, gzipped where gzip is at hand, and every
# installed program has one.
file(GLOB pages RELATIVE "${MAN_DIR}" "${MAN_DIR}/*.1")
file(GLOB programs RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
foreach(program IN LISTS programs)
  if(NOT "${program}.1" IN_LIST pages)
    fail("no manual page for bin/${program}: write ${MAN_DIR}/${program}.1")
  endif()
endforeach()
foreach(page IN LISTS pages)
  if(NOT EXISTS "${PREFIX}/share/man/man1/${page}.gz" AND NOT EXISTS "${PREFIX}/share/man/man1/${page}")
    fail("manual page not installed: share/man/man1/${page}.gz (is it in quar_man_pages?)")
  endif()
endforeach()

# Each completion file is where its shell loads it from by the program's
# name, and is for that program.
foreach(program quar-zt-cli quar-zt-sim)
  string(REPLACE "-" "_" function "_${program}")
  foreach(entry "bash-completion/completions/${program}|complete -F ${function} ${program}"
                "zsh/vendor-completions/_${program}|#compdef ${program}"
                "fish/vendor_completions.d/${program}.fish|complete -c '${program}' -f")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 line)
    if(NOT EXISTS "${PREFIX}/share/${file}")
      fail("completion not installed: share/${file}")
      continue()
    endif()
    file(STRINGS "${PREFIX}/share/${file}" found REGEX "^${line}$")
    if(NOT found)
      fail("share/${file} does not complete ${program} (no line '${line}')")
    endif()
  endforeach()
endforeach()

# Every example written is installed, and a service runs an installed
# program by the path the package gives it, as it does the program it tells
# of a failure.
file(GLOB examples RELATIVE "${EXAMPLES_DIR}" "${EXAMPLES_DIR}/*")
foreach(example IN LISTS examples)
  set(installed "${docdir}/examples/${example}")
  if(NOT EXISTS "${installed}")
    fail("example not installed: ${installed}")
    continue()
  endif()
  file(STRINGS "${installed}" starts REGEX "^ExecStart=/usr/bin/")
  foreach(start IN LISTS starts)
    string(REGEX MATCH "^ExecStart=/usr/bin/([^ ]+)" _ "${start}")
    if(NOT EXISTS "${PREFIX}/bin/${CMAKE_MATCH_1}")
      fail("${example} runs /usr/bin/${CMAKE_MATCH_1}, which is not installed")
    endif()
  endforeach()
  file(STRINGS "${installed}" tellers REGEX "--on-failure /usr/")
  foreach(teller IN LISTS tellers)
    string(REGEX MATCH "--on-failure /usr/([^ ]+)" _ "${teller}")
    execute_process(COMMAND test -x "${PREFIX}/${CMAKE_MATCH_1}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      fail("${example} runs /usr/${CMAKE_MATCH_1} on failure, which is not installed to run")
    endif()
  endforeach()
endforeach()

if(EXISTS "${entry}")
  file(STRINGS "${entry}" exec REGEX "^Exec=")
  file(STRINGS "${entry}" icon_key REGEX "^Icon=")
  # The launcher starts the installed program, with nothing after it.
  if(NOT exec STREQUAL "Exec=quar-zt")
    fail("desktop entry runs '${exec}', not the installed quar-zt alone")
  endif()
  if(NOT icon_key STREQUAL "Icon=quar-zt")
    fail("desktop entry names icon '${icon_key}', not the installed quar-zt")
  endif()
  find_program(VALIDATE desktop-file-validate)
  if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR out MATCHES "error|warning")
      fail("desktop-file-validate: ${out}")
    endif()
  endif()
endif()

# A theme picks the PNG by its folder: a picture of another size there is
# drawn blurred or cut. Width and height are the IHDR's first two words.
foreach(size 16 22 24 32 48 64 128 256)
  set(png "share/icons/hicolor/${size}x${size}/apps/quar-zt.png")
  if(NOT EXISTS "${PREFIX}/${png}")
    fail("missing: ${png}")
    continue()
  endif()
  file(READ "${PREFIX}/${png}" header HEX LIMIT 24)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex_size}" 2 -1 hex_size)
  string(LENGTH "${hex_size}" len)
  math(EXPR pad "8 - ${len}")
  string(REPEAT "0" ${pad} zeros)
  set(word "${zeros}${hex_size}")
  if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452${word}${word}$")
    fail("${png} is not a ${size}x${size} PNG")
  endif()
endforeach()

# Software centres find the metainfo here and start what its launchable names.
file(GLOB metainfos "${PREFIX}/share/metainfo/*.metainfo.xml")
if(NOT metainfos)
  fail("missing: share/metainfo/*.metainfo.xml")
endif()
foreach(metainfo IN LISTS metainfos)
  file(READ "${metainfo}" xml)
  string(REGEX MATCHALL "<launchable type=\"desktop-id\">[^<]+</launchable>" launchables "${xml}")
  if(NOT launchables)
    fail("${metainfo} names no desktop entry to launch")
  endif()
  foreach(launchable IN LISTS launchables)
    string(REGEX REPLACE "<[^>]+>([^<]+)<.*" "\\1" id "${launchable}")
    if(NOT EXISTS "${PREFIX}/share/applications/${id}")
      fail("${metainfo} launches ${id}, which is not installed")
    endif()
  endforeach()
  get_filename_component(name "${metainfo}" NAME)
  string(REGEX REPLACE "\\.metainfo\\.xml$" "" cid "${name}")
  string(FIND "${xml}" "<id>${cid}</id>" at)
  if(at EQUAL -1)
    fail("share/metainfo/${name} is not named after its component id")
  endif()
endforeach()

if(EXISTS "${icon}")
  file(READ "${icon}" svg)
  if(NOT svg MATCHES "<svg[^>]*viewBox=")
    fail("icon is not a scalable SVG")
  endif()
endif()

# Every relative link in the installed documents leads to an installed file.
file(GLOB_RECURSE installed_docs RELATIVE "${docdir}" "${docdir}/*.md")
foreach(doc IN LISTS installed_docs)
  if(NOT EXISTS "${docdir}/${doc}")
    continue()
  endif()
  get_filename_component(dir "${docdir}/${doc}" DIRECTORY)
  file(READ "${docdir}/${doc}" text)
  # Brackets would group list items: mark link targets with a plain word.
  string(REPLACE "](" " LINK:" text "${text}")
  string(REGEX MATCHALL "LINK:[^)# ]+" links "${text}")
  foreach(link IN LISTS links)
    string(SUBSTRING "${link}" 5 -1 target)
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS "${dir}/${target}")
      fail("${doc} links to ${target}, which is not installed")
    endif()
  endforeach()
endforeach()

# The Debian packages are the component `window` and the rest: each part
# installs on its own, the window's programs in the one, the command line's in
# the other, and no file in both.
foreach(component window Unspecified)
  file(REMOVE_RECURSE "${PREFIX}-${component}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}-${component}"
                          --component ${component}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    fail("cmake --install --component ${component} failed (${rc}): ${out}")
  endif()
  file(GLOB_RECURSE files_${component} RELATIVE "${PREFIX}-${component}" "${PREFIX}-${component}/*")
  file(GLOB programs_${component} RELATIVE "${PREFIX}-${component}/bin" "${PREFIX}-${component}/bin/*")
  list(SORT programs_${component})
  file(REMOVE_RECURSE "${PREFIX}-${component}")
endforeach()
if(NOT programs_window STREQUAL "quar-zt;quar-zt-demo")
  fail("the component window installs the programs '${programs_window}', not quar-zt;quar-zt-demo")
endif()
if(NOT programs_Unspecified STREQUAL "quar-zt-cli;quar-zt-sim")
  fail("the command line's part installs the programs '${programs_Unspecified}', not quar-zt-cli;quar-zt-sim")
endif()
foreach(f IN LISTS files_window)
  if(f IN_LIST files_Unspecified)
    fail("installed by both parts: ${f}")
  endif()
endforeach()
file(GLOB_RECURSE files_all RELATIVE "${PREFIX}" "${PREFIX}/*")
list(APPEND files_window ${files_Unspecified})
list(SORT files_window)
list(SORT files_all)
if(NOT files_window STREQUAL files_all)
  fail("the two parts do not install what the whole install does")
endif()

if(failures)
  message(FATAL_ERROR "install into ${PREFIX}:\n${failures}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "install into a scratch prefix: complete")
