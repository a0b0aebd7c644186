# A program of the system: the run loop with main over the layers, and so
# over this build's platform, the table filled by the sources given.
#   minibasic_program(NAME SOURCES sources...)
function(minibasic_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "" "SOURCES")
  add_executable(${name} ${program_SOURCES})
  target_link_libraries(${name} PRIVATE minibasic_main minibasic_product_options minibasic_executable_options)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${MINIBASIC_STATIC_RUNTIMES})
endfunction()
