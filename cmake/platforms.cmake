# The platform's implementations: one static library per platform, of the
# operations the interface (platform/include/platform/platform.h) declares,
# one file a concern. Linked through the interface, it comes after every
# layer that uses it. An archive's member is taken only for a symbol still
# undefined: an object linked ahead of the library in place of one of its
# files (a test variant's, the unit tests' scripted platform) is the one
# used. The seam (platform/seam/seam.h says why each is there) is the files
# a variant may replace so, each holding its operations alone.
set(MINIBASIC_POSIX_SEAM
  platform/seam/fault_handler.cpp
  platform/seam/exit_process.cpp
  platform/posix/module_file.cpp
  platform/posix/environment.cpp)
set(MINIBASIC_POSIX_SOURCES
  platform/posix/errors.cpp
  platform/posix/error_words.cpp
  platform/posix/console.cpp
  platform/posix/faults.cpp
  platform/posix/process_end.cpp
  platform/posix/image.cpp
  platform/posix/mapped_images.cpp
  platform/posix/files.cpp
  ${MINIBASIC_POSIX_SEAM})
# The POSIX files a fault's handling never runs: the system's words of an
# error and the settings, which only the table variant takes, at start.
# Every other file is on the fault path, and checked there.
set(MINIBASIC_POSIX_OFF_FAULT_PATH platform/posix/error_words.cpp platform/posix/environment.cpp)
set(MINIBASIC_WIN32_SEAM
  platform/seam/fault_handler.cpp
  platform/seam/exit_process.cpp
  platform/win32/module_file.cpp
  platform/win32/environment.cpp)
set(MINIBASIC_WIN32_SOURCES
  platform/win32/errors.cpp
  platform/win32/error_words.cpp
  platform/win32/console.cpp
  platform/win32/faults.cpp
  platform/win32/process_end.cpp
  platform/win32/image.cpp
  platform/win32/files.cpp
  ${MINIBASIC_WIN32_SEAM})
# This build's own: its folder, its sources and its seam.
if(WIN32)
  set(MINIBASIC_PLATFORM_FOLDER win32)
  set(MINIBASIC_PLATFORM_SOURCES ${MINIBASIC_WIN32_SOURCES})
  set(MINIBASIC_PLATFORM_SEAM ${MINIBASIC_WIN32_SEAM})
else()
  set(MINIBASIC_PLATFORM_FOLDER posix)
  set(MINIBASIC_PLATFORM_SOURCES ${MINIBASIC_POSIX_SOURCES})
  set(MINIBASIC_PLATFORM_SEAM ${MINIBASIC_POSIX_SEAM})
endif()

set(implementation minibasic_platform_${MINIBASIC_PLATFORM_FOLDER})
list(TRANSFORM MINIBASIC_PLATFORM_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
add_library(${implementation} STATIC ${sources})
# What it gives beneath the interface is its own (platform/).
target_include_directories(${implementation} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include ${PROJECT_SOURCE_DIR}/platform)
target_link_libraries(${implementation} PRIVATE minibasic_product_options)
# windows.h is most of each Windows source's compile: parsed once.
if(WIN32)
  target_precompile_headers(${implementation} PRIVATE <windows.h>)
endif()
target_link_libraries(minibasic_platform INTERFACE ${implementation})
