# Debian's machine-readable copyright made from LICENSE, so the two cannot
# drift apart. With CHECK, compares OUTPUT with what LICENSE makes instead of
# writing it (the test debian_copyright).
# cmake -DLICENSE=LICENSE -DOUTPUT=debian/copyright [-DCHECK=ON] -P packaging/copyright.cmake

cmake_minimum_required(VERSION 3.21)

foreach(var LICENSE OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(READ "${LICENSE}" quar_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" quar_copyright "${quar_license}")
set(quar_copyright "${CMAKE_MATCH_1}")
string(FIND "${quar_license}" "Permission is hereby granted" quar_grant)
if(NOT quar_copyright OR quar_grant EQUAL -1)
  message(FATAL_ERROR "${LICENSE}: no copyright line or permission notice found")
endif()
string(SUBSTRING "${quar_license}" ${quar_grant} -1 quar_license_text)
string(STRIP "${quar_license_text}" quar_license_text)
# Continuation lines start with a space; an empty line is written as " .".
string(REPLACE "\n\n" "\n.\n" quar_license_text "${quar_license_text}")
string(REPLACE "\n" "\n " quar_license_text " ${quar_license_text}")

get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
if(NOT CHECK)
  configure_file("${here}/copyright.in" "${OUTPUT}" @ONLY)
  return()
endif()
string(RANDOM LENGTH 8 tag)
set(made "${OUTPUT}.${tag}.made")
configure_file("${here}/copyright.in" "${made}" @ONLY)
file(READ "${made}" want)
file(REMOVE "${made}")
file(READ "${OUTPUT}" have)
if(NOT have STREQUAL want)
  message(FATAL_ERROR "${OUTPUT} does not match ${LICENSE}; remake it with\n"
                      "  cmake -DLICENSE=LICENSE -DOUTPUT=debian/copyright -P packaging/copyright.cmake")
endif()
message(STATUS "${OUTPUT} matches ${LICENSE}")
