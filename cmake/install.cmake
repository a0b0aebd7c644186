# What is installed and packed: the product, its compressed manual page and
# the Debian documents natively (bin/, share/man/man1/, share/doc/minibasic/,
# share/lintian/overrides/; a .deb and a .tar.gz for the build's own
# architecture), the product and a short text on running it on Windows (a
# .zip). The test variants are not installed. Every artefact is the same
# bytes whatever the folder and the time of the build: one time, the last
# commit's, stands for every time stamp.
include(GNUInstallDirs)

# One time for every time stamp: SOURCE_DATE_EPOCH when it is set, else the
# last commit's, else (a tree without git, such as a release tarball) the
# date of the changelog's latest entry, as distributions take it. Never 0.
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/debian/changelog.in MINIBASIC_CHANGELOG_SIGNATURE REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*)  (.*)$" "\\1" MINIBASIC_MAINTAINER "${MINIBASIC_CHANGELOG_SIGNATURE}")
string(REGEX REPLACE "^ -- (.*)  (.*)$" "\\2" MINIBASIC_CHANGELOG_DATE "${MINIBASIC_CHANGELOG_SIGNATURE}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(MINIBASIC_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(MINIBASIC_EPOCH "")
  if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE MINIBASIC_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT MINIBASIC_EPOCH MATCHES "^[0-9]+$")
    execute_process(COMMAND date -u -d "${MINIBASIC_CHANGELOG_DATE}" +%s
      OUTPUT_VARIABLE MINIBASIC_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_result)
  endif()
  if(NOT MINIBASIC_EPOCH MATCHES "^[0-9]+$" OR MINIBASIC_EPOCH EQUAL 0)
    message(FATAL_ERROR "no time for the artefacts: set SOURCE_DATE_EPOCH")
  endif()
endif()
# The manual page's date, of that time; the environment is left as it was.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${MINIBASIC_EPOCH}")
string(TIMESTAMP MINIBASIC_DATE "%Y-%m-%d" UTC)
if(saved_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
endif()

if(WIN32)
  configure_file(doc/windows-readme.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS minibasic RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  # Debian's name of the machine this builds for.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(MINIBASIC_DEBIAN_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(MINIBASIC_DEBIAN_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(MINIBASIC_DEBIAN_ARCHITECTURE i386)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()

  configure_file(doc/minibasic.1 ${PROJECT_BINARY_DIR}/doc/minibasic.1 @ONLY)
  configure_file(doc/debian/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
  # gzip -n: no name or time in the header.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/minibasic.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND gzip -9 -n -f -k ${PROJECT_BINARY_DIR}/doc/minibasic.1 ${PROJECT_BINARY_DIR}/doc/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/doc/minibasic.1 ${PROJECT_BINARY_DIR}/doc/changelog)
  add_custom_target(minibasic_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/minibasic.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  # What the program's install takes with it: built with the program alone too.
  add_dependencies(minibasic minibasic_documents)

  install(TARGETS minibasic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/doc/minibasic.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz doc/debian/copyright README.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/minibasic)
  # The lintian overrides are the .deb's alone: added as it is packed.
  set(CPACK_MINIBASIC_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/doc/debian/lintian-overrides)
  # The .deb's program is split as a distribution's build splits it.
  set(CPACK_MINIBASIC_OBJCOPY ${CMAKE_OBJCOPY})
  set(CPACK_MINIBASIC_STRIP ${CMAKE_STRIP})
  set(CPACK_MINIBASIC_READELF ${CMAKE_READELF})
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MINIBASIC_DEBIAN_ARCHITECTURE})
endif()

set(CPACK_PACKAGE_NAME minibasic)
set(CPACK_PACKAGE_VENDOR "minibasic developers")
set(CPACK_PACKAGE_CONTACT "${MINIBASIC_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs the built-in program of a tiny line-oriented BASIC")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "minibasic holds a program of at most 32 lines in a fixed table and runs it
over 26 whole-number variables with the statements INPUT, PRINT, LET and
END. Its built-in program reads two numbers and prints their sum. A
run-time error ends it with a numbered report that names the failing
source line, read from the program's own debug information.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Static: it needs nothing installed beside it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The same time and the same checksums file at packing time, whatever the
# environment then.
set(MINIBASIC_CPACK_SETTINGS ${PROJECT_BINARY_DIR}/cpack-settings.cmake)
file(WRITE ${MINIBASIC_CPACK_SETTINGS}
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} \"${MINIBASIC_EPOCH}\")\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${MINIBASIC_CPACK_SETTINGS})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_overrides.cmake
  ${PROJECT_SOURCE_DIR}/cmake/debian_debug_symbols.cmake ${PROJECT_SOURCE_DIR}/cmake/staged_permissions.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_debug_symbols.cmake
  ${PROJECT_SOURCE_DIR}/cmake/debian_archive_modes.cmake ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake)
include(CPack)
