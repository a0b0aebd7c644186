# zlib inflates the line tables a debug file keeps compressed: Debian's,
# its static library for a static program, the shared one otherwise. Found
# under names of this project's own, so that a parent project's
# find_package(ZLIB) and its cache stay the parent's.
if(MINIBASIC_STATIC)
  set(zlib_names libz.a)
else()
  set(zlib_names z)
endif()
find_path(MINIBASIC_ZLIB_INCLUDE_DIR zlib.h)
find_library(MINIBASIC_ZLIB_LIBRARY NAMES ${zlib_names})
if(NOT MINIBASIC_ZLIB_INCLUDE_DIR OR NOT MINIBASIC_ZLIB_LIBRARY)
  message(FATAL_ERROR "zlib not found (${zlib_names} and zlib.h): install Debian's zlib1g-dev, "
                      "or its package for the machine built for")
endif()
add_library(minibasic_zlib UNKNOWN IMPORTED)
set_target_properties(minibasic_zlib PROPERTIES IMPORTED_LOCATION ${MINIBASIC_ZLIB_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${MINIBASIC_ZLIB_INCLUDE_DIR})
if(MINIBASIC_STATIC)
  list(APPEND MINIBASIC_STATIC_RUNTIMES ${MINIBASIC_ZLIB_LIBRARY})
endif()
