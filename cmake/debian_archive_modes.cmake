# Run by CPack after the DEB generator has made its packages: CPack writes
# each member of a .deb's ar archive with the mode its file got under the
# builder's umask. The archive is written again deterministically (ar's D:
# mode 0644, owner 0, time 0), so that any umask gives the same bytes.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(members "${package}.members")
  file(REMOVE_RECURSE "${members}")
  file(MAKE_DIRECTORY "${members}")
  execute_process(COMMAND ar t "${package}" OUTPUT_VARIABLE names RESULT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ar x "${package}" WORKING_DIRECTORY "${members}" RESULT_VARIABLE extracted)
  string(REPLACE "\n" ";" names "${names}")
  file(REMOVE "${package}")
  execute_process(COMMAND ar rcD "${package}" ${names} WORKING_DIRECTORY "${members}" RESULT_VARIABLE written)
  file(REMOVE_RECURSE "${members}")
  if(NOT listed EQUAL 0 OR NOT extracted EQUAL 0 OR NOT written EQUAL 0)
    message(FATAL_ERROR "${package}: its archive could not be written again")
  endif()
endforeach()
