# Every page in man/ renders with man -l, without a warning of the formatter.
#   -DMAN_DIR=... -P man_test.cmake
find_program(MAN man REQUIRED)
file(GLOB pages "${MAN_DIR}/*.1")
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${MAN_DIR}")
endif()
foreach(page ${pages})
  get_filename_component(name "${page}" NAME_WE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 "${MAN}" --warnings -P cat -l "${page}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "man -l ${page}: exit ${rc}\n${err}")
  endif()
  string(TOUPPER "${name}" title)
  if(NOT out MATCHES "NAME" OR NOT out MATCHES "${title}\\(1\\)")
    message(FATAL_ERROR "man -l ${page} did not render its page:\n${out}")
  endif()
endforeach()
