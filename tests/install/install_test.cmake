# cmake --install --strip into a fresh prefix, as the README says, then the
# installed files are checked and the installed programs run from there.
#   -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -DWITH_DUMP=... -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

set(doc share/doc/zalvex)
foreach(file bin/zalvex share/man/man1/zalvex.1
             ${doc}/copyright ${doc}/changelog.gz ${doc}/README.md ${doc}/examples/ZALVEX.CFG
             ${doc}/docs/configuration.md ${doc}/docs/linux.md ${doc}/docs/messages.md
             ${doc}/docs/reliability.md ${doc}/docs/architecture.md)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Every document in the source tree's docs/ is installed.
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
file(GLOB docs RELATIVE "${source_dir}/docs" "${source_dir}/docs/*.md")
foreach(d ${docs})
  if(NOT EXISTS "${PREFIX}/${doc}/docs/${d}")
    message(FATAL_ERROR "not installed: ${doc}/docs/${d}")
  endif()
endforeach()

# The changelog reads as a Debian changelog of this version.
execute_process(COMMAND gzip -dc "${PREFIX}/${doc}/changelog.gz" RESULT_VARIABLE rc OUTPUT_VARIABLE changelog)
if(NOT rc EQUAL 0 OR NOT changelog MATCHES "^zalvex \\(${VERSION}\\)")
  message(FATAL_ERROR "changelog.gz does not begin with 'zalvex (${VERSION})':\n${changelog}")
endif()

# The manual pages send the reader to the installed documents.
file(READ "${PREFIX}/share/man/man1/zalvex.1" page)
if(NOT page MATCHES "/share/doc/zalvex")
  message(FATAL_ERROR "zalvex.1 does not name the installed documents (share/doc/zalvex)")
endif()

# Stripped: no debugging sections are left in the programs.
set(programs bin/zalvex)
if(WITH_DUMP)
  list(APPEND programs bin/zalvex-dump)
endif()
foreach(program ${programs})
  file(STRINGS "${PREFIX}/${program}" debug LIMIT_COUNT 1 REGEX "\\.debug_info")
  if(debug)
    message(FATAL_ERROR "${program} is installed with debugging sections (not stripped)")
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
  execute_process(COMMAND "${PREFIX}/bin/zalvex-dump" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${VERSION}")
    message(FATAL_ERROR "installed zalvex-dump --version: exit ${rc}, output '${out}${err}'")
  endif()
  file(READ "${PREFIX}/share/man/man1/zalvex-dump.1" page)
  if(NOT page MATCHES "\\\\-\\\\-version")
    message(FATAL_ERROR "zalvex-dump.1 does not describe --version")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
