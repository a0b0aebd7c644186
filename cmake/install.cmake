# What is installed and packed: the product and its manual page natively
# (bin/, share/man/man1/; a .deb and a .tar.gz), the product and a short
# text on running it on Windows (a .zip). The test variant is not installed.
include(GNUInstallDirs)

if(WIN32)
  configure_file(doc/windows-readme.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS minibasic RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  configure_file(doc/minibasic.1 ${CMAKE_BINARY_DIR}/minibasic.1 @ONLY)
  install(TARGETS minibasic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/minibasic.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_PACKAGE_NAME minibasic)
set(CPACK_PACKAGE_VENDOR "minibasic developers")
set(CPACK_PACKAGE_CONTACT "minibasic developers <minibasic@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs the built-in program of a tiny line-oriented BASIC")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Static: it needs nothing installed beside it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
