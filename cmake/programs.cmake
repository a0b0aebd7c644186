# Programs over the platform layer, each naming the platform implementation
# it links: the layers use the platform's interface, and the program's
# property MINIBASIC_PLATFORM says which implementation goes under them.

# A library that implements the platform interface, for
# minibasic_program and minibasic_platform_for to take.
function(minibasic_is_platform implementation)
  set_property(GLOBAL APPEND PROPERTY MINIBASIC_PLATFORMS ${implementation})
endfunction()

function(minibasic_require_platform who implementation)
  get_property(platforms GLOBAL PROPERTY MINIBASIC_PLATFORMS)
  if(NOT implementation)
    message(FATAL_ERROR "${who}: no PLATFORM: name the platform implementation it links (one of ${platforms})")
  elseif(NOT implementation IN_LIST platforms)
    message(FATAL_ERROR "${who}: ${implementation} is no platform implementation (one of ${platforms})")
  endif()
endfunction()

# A program of the system: the run loop with main, over the platform named,
# the table filled by the sources given.
#   minibasic_program(NAME PLATFORM implementation SOURCES sources...)
function(minibasic_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "PLATFORM" "SOURCES")
  minibasic_require_platform("minibasic_program(${name})" "${program_PLATFORM}")
  add_executable(${name} ${program_SOURCES})
  target_link_libraries(${name} PRIVATE minibasic_main minibasic_product_options minibasic_executable_options)
  set_target_properties(${name} PROPERTIES MINIBASIC_PLATFORM ${program_PLATFORM})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${MINIBASIC_STATIC_RUNTIMES})
endfunction()

# The platform implementation a test's executable links under the layers
# it tests.
function(minibasic_platform_for target implementation)
  minibasic_require_platform("minibasic_platform_for(${target})" "${implementation}")
  set_target_properties(${target} PROPERTIES MINIBASIC_PLATFORM ${implementation})
endfunction()

# Run at the end of the configure: every executable of the build (a parent
# project's too) that reaches the platform layer names its implementation,
# so that none fails at link time with the interface's operations
# undefined.
function(minibasic_check_programs)
  set(folders ${CMAKE_SOURCE_DIR})
  set(executables "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND executables ${target})
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
  foreach(executable IN LISTS executables)
    get_target_property(implementation ${executable} MINIBASIC_PLATFORM)
    if(implementation)
      continue()
    endif()
    # What it links, through the project's own libraries.
    get_target_property(pending ${executable} LINK_LIBRARIES)
    set(seen "")
    while(pending)
      list(POP_FRONT pending library)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
      if(NOT TARGET ${library} OR library IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${library})
      if(library STREQUAL "minibasic_platform")
        message(FATAL_ERROR "${executable} uses the platform layer but names no implementation of it: "
                            "minibasic_program(${executable} PLATFORM ...) or minibasic_platform_for(${executable} ...)")
      endif()
      get_target_property(type ${library} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${library} LINK_LIBRARIES)
        if(direct)
          list(APPEND pending ${direct})
        endif()
      endif()
      get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND pending ${interface})
      endif()
    endwhile()
  endforeach()
endfunction()
