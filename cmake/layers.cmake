# The layer graph, recorded as it is built: each edge is a
# minibasic_layer_uses call, and the layers check (cmake/check_layers.cmake)
# reads the graph those calls wrote, not the CMake files' text.

# The layer user uses the layers named, as target_link_libraries with
# that visibility: minibasic_layer_uses(console PRIVATE lineinfo text).
function(minibasic_layer_uses user visibility)
  foreach(used IN LISTS ARGN)
    target_link_libraries(minibasic_${user} ${visibility} minibasic_${used})
    get_property(layers GLOBAL PROPERTY MINIBASIC_LAYERS)
    if(NOT user IN_LIST layers)
      set_property(GLOBAL APPEND PROPERTY MINIBASIC_LAYERS ${user})
    endif()
    set_property(GLOBAL APPEND PROPERTY MINIBASIC_LAYER_USES_${user} ${used})
  endforeach()
endfunction()

# The graph as lines "user uses a, b", in the order the layers were first
# given edges.
function(minibasic_write_layer_graph file)
  get_property(layers GLOBAL PROPERTY MINIBASIC_LAYERS)
  set(graph "")
  foreach(layer IN LISTS layers)
    get_property(uses GLOBAL PROPERTY MINIBASIC_LAYER_USES_${layer})
    list(JOIN uses ", " used)
    string(APPEND graph "${layer} uses ${used}\n")
  endforeach()
  file(WRITE ${file} "${graph}")
endfunction()
