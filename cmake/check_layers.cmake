# What the compiler cannot see of the layers: each layer reaches the others
# only through the include roots of the layers it links (CMakeLists.txt),
# but a quoted include is looked for beside the including file first, so a
# path that climbs out of its folder, or into a folder below it, would pass
# them by. This finds every such include, however it is spelt.
# Run as a test: cmake -DSOURCE_DIR=... -DGRAPH=layer_graph.txt -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/interpreter/*.cpp" "${SOURCE_DIR}/interpreter/*.h"
  "${SOURCE_DIR}/console/*.cpp" "${SOURCE_DIR}/console/*.h"
  "${SOURCE_DIR}/platform/*.cpp" "${SOURCE_DIR}/platform/*.h")
set(violations 0)
set(checked 0)
foreach(source IN LISTS sources)
  get_filename_component(folder "${SOURCE_DIR}/${source}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
    string(REGEX MATCH "^[ \t]*#[ \t]*include[ \t]*\"" quoted "${line}")
    math(EXPR checked "${checked} + 1")
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      message(SEND_ERROR "${source}: includes ${header}, which climbs out of its folder")
      math(EXPR violations "${violations} + 1")
    elseif(quoted AND header MATCHES "/" AND EXISTS "${folder}/${header}")
      message(SEND_ERROR "${source}: includes ${header} beside itself, past the include roots")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no includes found under ${SOURCE_DIR}: nothing was checked")
endif()
message(STATUS "${checked} includes checked, ${violations} past the include roots")

# The layer graph the README shows is the build's: the graph its
# minibasic_layer_uses calls recorded (cmake/layers.cmake).
if(NOT EXISTS "${GRAPH}")
  message(FATAL_ERROR "no layer graph at ${GRAPH}: nothing was checked")
endif()
file(READ "${GRAPH}" graph)
file(READ "${SOURCE_DIR}/README.md" readme)
string(REGEX MATCH "<!-- layers -->\n```\n([^`]*)```\n<!-- /layers -->" shown "${readme}")
if(NOT CMAKE_MATCH_1 STREQUAL graph)
  message(SEND_ERROR "README.md shows the layers as\n${CMAKE_MATCH_1}but the build has them as\n${graph}")
endif()
