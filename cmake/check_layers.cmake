# The layers and what each may include of the project's own headers: an
# include of a layer above, or of one beside that it does not use, fails.
# Run as a test: cmake -DSOURCE_DIR=... -P cmake/check_layers.cmake
#
#   interpreter          the program table, the run loop
#     console            streams, console operations, termination, report
#       console/lineinfo the debug-information reader, knowing no stream
#         console/text   bounded text and decimal digits, using nothing
#     platform           the Win32-shaped layer, using nothing of ours
#
# A layer is named by its folder; a file belongs to the deepest one that
# holds it. An allowed entry is a folder (all its headers) or one header.
set(layer_folders interpreter console console/lineinfo console/text platform)
set(allowed_interpreter interpreter console/stream.h console/termination.h console/machine_division.h platform)
set(allowed_console console console/lineinfo/lineinfo.h console/text platform)
set(allowed_console/lineinfo console/lineinfo console/text platform)
set(allowed_console/text console/text)
set(allowed_platform platform)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/interpreter/*.cpp" "${SOURCE_DIR}/interpreter/*.h"
  "${SOURCE_DIR}/console/*.cpp" "${SOURCE_DIR}/console/*.h"
  "${SOURCE_DIR}/platform/*.cpp" "${SOURCE_DIR}/platform/*.h")
set(violations 0)
set(checked 0)
foreach(source IN LISTS sources)
  set(layer "")
  foreach(folder IN LISTS layer_folders)
    string(LENGTH "${folder}" length)
    string(LENGTH "${layer}" best)
    string(SUBSTRING "${source}" 0 ${length} head)
    if(head STREQUAL folder AND length GREATER best)
      set(layer "${folder}")
    endif()
  endforeach()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    math(EXPR checked "${checked} + 1")
    set(ok FALSE)
    foreach(entry IN LISTS allowed_${layer})
      if(header STREQUAL entry)
        set(ok TRUE)
      endif()
      get_filename_component(folder "${header}" DIRECTORY)
      if(folder STREQUAL entry)
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      message(SEND_ERROR "${source}: includes ${header}, which the layer ${layer} may not use")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no includes found under ${SOURCE_DIR}: nothing was checked")
endif()
message(STATUS "${checked} includes checked, ${violations} across the layers")
