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

# The files a static program takes from its toolchain (the C library and
# its start-up objects, the C++ run-time, whatever linker scripts such as
# libm.a name): a change of any, a C library's point release installed, must
# link it again, though no rule of the build names them. The linker's trace
# of a static link of nothing says which they are.
set(MINIBASIC_STATIC_RUNTIMES "")
if(MINIBASIC_STATIC)
  set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/runtime_probe)
  file(WRITE ${probe}.cpp "int main() {}\n")
  set(probe_flags -static)
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND probe_flags -no-pie)
  endif()
  # As CMake links a program: its flags, and the libraries it adds to every link.
  separate_arguments(link_flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  separate_arguments(standard_libraries UNIX_COMMAND "${CMAKE_CXX_STANDARD_LIBRARIES}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${probe_flags} ${link_flags} ${probe}.cpp -o ${probe}
      ${standard_libraries} -Wl,--trace
    OUTPUT_VARIABLE trace ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "a static program cannot be linked here: ${CMAKE_CXX_COMPILER} ${probe_flags}")
  endif()
  string(REPLACE "\n" ";" trace "${trace}")
  foreach(input IN LISTS trace)
    if(IS_ABSOLUTE "${input}" AND EXISTS "${input}" AND input MATCHES "\\.(a|o|obj)$" AND NOT input MATCHES "runtime_probe")
      file(REAL_PATH "${input}" input)
      list(APPEND MINIBASIC_STATIC_RUNTIMES "${input}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES MINIBASIC_STATIC_RUNTIMES)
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
