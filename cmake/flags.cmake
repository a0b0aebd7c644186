# Compiler and linker settings, as targets that say where they apply.

# Every target of the project, tests included. Source names in the debug
# information are relative to the repository, so that reports read the
# same on every machine. Warnings are errors in the presets
# (CMAKE_COMPILE_WARNING_AS_ERROR), not for whoever builds with another
# compiler's version.
add_library(minibasic_options INTERFACE)
target_compile_options(minibasic_options INTERFACE -g -Wall -Wextra -Wpedantic
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

# Another version of the line tables, for the reader's fuzz target.
set(MINIBASIC_DWARF_VERSION "" CACHE STRING "DWARF version of the debug information; empty: the compiler's own")
if(MINIBASIC_DWARF_VERSION)
  target_compile_options(minibasic_options INTERFACE -gdwarf-${MINIBASIC_DWARF_VERSION})
endif()

# gnu::noipa is GCC's; clang has no partial inlining to keep it from.
target_compile_options(minibasic_options INTERFACE $<$<CXX_COMPILER_ID:Clang>:-Wno-unknown-attributes>)

if(MINIBASIC_FUZZ)
  # Everything the fuzz targets link is instrumented for coverage and checked.
  target_compile_options(minibasic_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_link_options(minibasic_options INTERFACE -fsanitize=address,undefined)
endif()

if(MINIBASIC_SANITIZE)
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(minibasic_options INTERFACE ${sanitizer_flags})
  target_link_options(minibasic_options INTERFACE ${sanitizer_flags})
endif()

# The product's own code: no exceptions, no run-time type information.
add_library(minibasic_product_options INTERFACE)
target_compile_options(minibasic_product_options INTERFACE -fno-exceptions -fno-rtti)
target_link_libraries(minibasic_product_options INTERFACE minibasic_options)

# The product's programs and its test variants.
add_library(minibasic_executable_options INTERFACE)
if(MINIBASIC_STATIC AND WIN32)
  # No DLL beyond the system's; a fixed image base keeps report addresses
  # stable; no link time in the header, so that a build is the same bytes.
  target_link_options(minibasic_executable_options INTERFACE -static -Wl,--disable-dynamicbase -Wl,--no-insert-timestamp)
elseif(MINIBASIC_STATIC)
  target_compile_options(minibasic_executable_options INTERFACE -fno-pie)
  # clang links -static without a PIE anyway, and warns of -no-pie.
  target_link_options(minibasic_executable_options INTERFACE -static $<$<CXX_COMPILER_ID:GNU>:-no-pie>)
endif()

# The tests' own code: compiled for speed of building, not of running; what
# they test keeps its own flags. Under the sanitizers an inline function of
# the product's headers that a test object emits unoptimised may stand in
# for the product's own: it is instrumented alike, but for the vptr check,
# which needs the run-time type information the product's objects do not
# have, so the tests' code goes without that check there.
add_library(minibasic_test_options INTERFACE)
if(NOT MINIBASIC_SANITIZE)
  target_compile_options(minibasic_test_options INTERFACE -O0 -g0)
else()
  target_compile_options(minibasic_test_options INTERFACE -O0 -fno-sanitize=vptr
    $<$<CXX_COMPILER_ID:GNU>:-fno-var-tracking-assignments>)
endif()
target_link_libraries(minibasic_test_options INTERFACE minibasic_options)
