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
foreach(file bin/zalvex share/man/man1/zalvex.1.gz
             ${doc}/copyright ${doc}/changelog.gz ${doc}/README.md ${doc}/examples/ZALVEX.CFG
             ${doc}/docs/configuration.md ${doc}/docs/linux.md ${doc}/docs/messages.md
             ${doc}/docs/reliability.md ${doc}/docs/remoteaccess.md ${doc}/docs/windows.md)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Only the user's documents: the developers' (the code's layout, its
# measurements) stay in the source tree.
foreach(file ${doc}/docs/architecture.md ${doc}/docs/performance.md share/man/man1/zalvex.1)
  if(EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "installed, but not for users: ${file}")
  endif()
endforeach()

# The licence: MIT, in the copyright file.
file(READ "${PREFIX}/${doc}/copyright" copyright)
if(NOT copyright MATCHES "License: Expat" OR NOT copyright MATCHES "the ZALVEX authors" OR NOT copyright MATCHES "MIT")
  message(FATAL_ERROR "copyright does not give the MIT (Expat) licence of the ZALVEX authors:\n${copyright}")
endif()

# The changelog reads as a Debian changelog of this version.
execute_process(COMMAND gzip -dc "${PREFIX}/${doc}/changelog.gz" RESULT_VARIABLE rc OUTPUT_VARIABLE changelog)
if(NOT rc EQUAL 0 OR NOT changelog MATCHES "^zalvex \\(${VERSION}\\)")
  message(FATAL_ERROR "changelog.gz does not begin with 'zalvex (${VERSION})':\n${changelog}")
endif()

# The manual pages send the reader to the installed documents.
execute_process(COMMAND gzip -dc "${PREFIX}/share/man/man1/zalvex.1.gz" RESULT_VARIABLE rc OUTPUT_VARIABLE page)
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
if(NOT rc EQUAL 0 OR NOT out MATCHES "^zalvex ${VERSION}\nMIT licence: see LICENSE[^\n]*\n$")
  message(FATAL_ERROR "installed zalvex --version: exit ${rc}, output '${out}${err}'")
endif()

if(WITH_DUMP)
  foreach(file bin/zalvex-dump share/man/man1/zalvex-dump.1.gz)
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
  execute_process(COMMAND gzip -dc "${PREFIX}/share/man/man1/zalvex-dump.1.gz" OUTPUT_VARIABLE page)
  if(NOT page MATCHES "\\\\-\\\\-version")
    message(FATAL_ERROR "zalvex-dump.1 does not describe --version")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
