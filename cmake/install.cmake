# What is installed and packed: the product, its compressed manual page, the
# README and the licence natively (bin/, share/man/man1/, share/doc/minibasic/;
# a .tar.gz for the build's own architecture), the product, a short text on
# running it on Windows and the licence (a .zip). The Debian packages are
# the source package's (debian/). The test variants are not installed. Every
# artefact is the same bytes whatever the folder and the time of the build:
# one time, the last commit's, stands for every time stamp.
include(GNUInstallDirs)

# One time for every time stamp: SOURCE_DATE_EPOCH when it is set, else the
# last commit's, else (a tree without git, such as a release tarball) the
# date of the changelog's latest entry, as distributions take it. Never 0.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog MINIBASIC_CHANGELOG_SIGNATURE REGEX "^ -- " LIMIT_COUNT 1)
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
  configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  configure_file(doc/minibasic.1 ${PROJECT_BINARY_DIR}/doc/minibasic.1 @ONLY)
  # gzip -n: no name or time in the header.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/minibasic.1.gz
    COMMAND gzip -9 -n -f -k ${PROJECT_BINARY_DIR}/doc/minibasic.1
    DEPENDS ${PROJECT_BINARY_DIR}/doc/minibasic.1)
  add_custom_target(minibasic_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/minibasic.1.gz)
  # What the program's install takes with it: built with the program alone too.
  add_dependencies(minibasic minibasic_documents)

  install(TARGETS minibasic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/doc/minibasic.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md doc/behaviour.md LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/minibasic)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_PACKAGE_NAME minibasic)
set(CPACK_PACKAGE_VENDOR "the minibasic authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs the built-in program of a tiny line-oriented BASIC")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The same time and the same checksums file at packing time, whatever the
# environment then.
set(MINIBASIC_CPACK_SETTINGS ${PROJECT_BINARY_DIR}/cpack-settings.cmake)
file(WRITE ${MINIBASIC_CPACK_SETTINGS}
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} \"${MINIBASIC_EPOCH}\")\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${MINIBASIC_CPACK_SETTINGS})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/staged_permissions.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake)
include(CPack)
