# Writes what `PROGRAM --completion QUAR_SHELL` prints to OUT, whole or not at
# all: a failed run leaves no file for the build to take as done.
# cmake -DPROGRAM=<program> -DQUAR_SHELL=<bash|zsh|fish> -DOUT=<file> -P write_completion.cmake

cmake_minimum_required(VERSION 3.21)
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND "${PROGRAM}" --completion "${QUAR_SHELL}" OUTPUT_FILE "${OUT}.new"
                ERROR_VARIABLE err RESULT_VARIABLE rc)
file(SIZE "${OUT}.new" size)
if(NOT rc EQUAL 0 OR size EQUAL 0)
  file(REMOVE "${OUT}.new")
  message(FATAL_ERROR "${PROGRAM} --completion ${QUAR_SHELL} failed (${rc}): ${err}")
endif()
file(RENAME "${OUT}.new" "${OUT}")
