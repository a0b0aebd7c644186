# The platform's implementations: each a library that provides the
# platform interface (platform/include/platform/platform.h), one file a
# concern. The seam (platform/seam/seam.h says why each is there) is the
# operations that a test variant replaces, each in a file of its own; a
# variant may replace these files and no other.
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
# The POSIX sources a fault's handling may run (the exit sequence, the
# report and its reader): every one but the system's words of an error and
# the settings, which only the table variant takes, at start. A new file is
# on the fault path, and checked there, unless it is named here.
set(MINIBASIC_POSIX_FAULT_PATH ${MINIBASIC_POSIX_SOURCES})
list(REMOVE_ITEM MINIBASIC_POSIX_FAULT_PATH platform/posix/error_words.cpp platform/posix/environment.cpp)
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
# This build's own: its folder and its sources.
if(WIN32)
  set(MINIBASIC_PLATFORM_FOLDER win32)
  set(MINIBASIC_PLATFORM_SOURCES ${MINIBASIC_WIN32_SOURCES})
  set(MINIBASIC_PLATFORM_SEAM ${MINIBASIC_WIN32_SEAM})
else()
  set(MINIBASIC_PLATFORM_FOLDER posix)
  set(MINIBASIC_PLATFORM_SOURCES ${MINIBASIC_POSIX_SOURCES})
  set(MINIBASIC_PLATFORM_SEAM ${MINIBASIC_POSIX_SEAM})
endif()

# Each source of this build's platform compiled once, as an object library
# of its own, so that the implementation and each test variant take the
# objects they are made of without compiling them again.
function(minibasic_platform_object_name source out)
  string(MAKE_C_IDENTIFIER "${source}" id)
  set(${out} minibasic_object_${id} PARENT_SCOPE)
endfunction()
# windows.h is most of each Windows source's compile: it is parsed once, for
# all of platform/win32/.
set(windows_header_owner "")
foreach(source IN LISTS MINIBASIC_PLATFORM_SOURCES)
  minibasic_platform_object_name(${source} object)
  add_library(${object} OBJECT ${PROJECT_SOURCE_DIR}/${source})
  target_include_directories(${object} PRIVATE ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(${object} PRIVATE minibasic_platform minibasic_product_options)
  if(source MATCHES "^platform/win32/")
    if(windows_header_owner STREQUAL "")
      target_precompile_headers(${object} PRIVATE <windows.h>)
      set(windows_header_owner ${object})
    else()
      target_precompile_headers(${object} REUSE_FROM ${windows_header_owner})
    endif()
  endif()
endforeach()

# A library of the platform's implementation from this build's platform
# sources named (relative to the project): what it gives beneath the
# interface is its own (platform/).
function(minibasic_platform_implementation name)
  add_library(${name} STATIC)
  foreach(source IN LISTS ARGN)
    minibasic_platform_object_name(${source} object)
    target_link_libraries(${name} PRIVATE ${object})
  endforeach()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(${name} PUBLIC minibasic_platform)
  target_link_libraries(${name} PRIVATE minibasic_product_options)
  minibasic_is_platform(${name})
endfunction()
