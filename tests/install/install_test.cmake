# cmake --install into a fresh prefix, then the installed programs run from there.
#   -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

foreach(file bin/zalvex share/man/man1/zalvex.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/zalvex" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "zalvex ${VERSION}\n")
  message(FATAL_ERROR "installed zalvex --version: exit ${rc}, output '${out}${err}'")
endif()

if(WITH_DUMP)
  foreach(file bin/zalvex-dump share/man/man1/zalvex-dump.1)
    if(NOT EXISTS "${PREFIX}/${file}")
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  execute_process(COMMAND "${PREFIX}/bin/zalvex-dump" --help RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "zalvex-dump")
    message(FATAL_ERROR "installed zalvex-dump --help: exit ${rc}, output '${out}${err}'")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
