# Compiler and linker settings shared by every target of the product.

# Source names in the debug information relative to the repository, so that
# reports read the same on every machine.
# Warnings are errors in the presets (CMAKE_COMPILE_WARNING_AS_ERROR), not for
# whoever builds with another compiler's version.
add_compile_options(-g -Wall -Wextra -Wpedantic
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")

# Another version of the line tables, for the reader's fuzz target.
set(MINIBASIC_DWARF_VERSION "" CACHE STRING "DWARF version of the debug information; empty: the compiler's own")
if(MINIBASIC_DWARF_VERSION)
  add_compile_options(-gdwarf-${MINIBASIC_DWARF_VERSION})
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # gnu::noipa is GCC's; clang has no partial inlining to keep it from.
  add_compile_options(-Wno-unknown-attributes)
endif()

if(MINIBASIC_FUZZ)
  # Everything the fuzz targets link is instrumented for coverage and checked.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(MINIBASIC_SANITIZE)
  set(MINIBASIC_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${MINIBASIC_SANITIZER_FLAGS})
  add_link_options(${MINIBASIC_SANITIZER_FLAGS})
endif()

function(minibasic_product_options target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

function(minibasic_executable_options target)
  if(MINIBASIC_STATIC AND WIN32)
    # No DLL beyond the system's; a fixed image base keeps report addresses
    # stable; no link time in the header, so that a build is the same bytes.
    target_link_options(${target} PRIVATE -static -Wl,--disable-dynamicbase -Wl,--no-insert-timestamp)
  elseif(MINIBASIC_STATIC)
    target_compile_options(${target} PRIVATE -fno-pie)
    # clang links -static without a PIE anyway, and warns of -no-pie.
    target_link_options(${target} PRIVATE -static $<$<CXX_COMPILER_ID:GNU>:-no-pie>)
  endif()
endfunction()
