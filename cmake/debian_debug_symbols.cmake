# Run by CPack before and after each generator packs: the .deb's program is
# stripped as a distribution's build strips it (dh_strip's steps: the debug
# information kept apart, compressed, the program stripped of it and linked
# to it by name), and its debug file packed at its build-id path in a
# -dbgsym package of its own. The .tar.gz keeps the whole program.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_MINIBASIC_OBJCOPY)
  return()
endif()
set(dbgsym_root "${CPACK_PACKAGE_DIRECTORY}/dbgsym-root")

function(minibasic_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${output}")
  endif()
endfunction()

if(NOT CPACK_PACKAGE_FILES)
  # Before packing: the staged program split.
  set(program "$ENV{DESTDIR}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/minibasic")
  if(NOT EXISTS "${program}")
    set(program "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/minibasic")
  endif()
  execute_process(COMMAND ${CPACK_MINIBASIC_READELF} -n "${program}" OUTPUT_VARIABLE notes RESULT_VARIABLE status)
  string(REGEX MATCH "Build ID: ([0-9a-f]+)" found "${notes}")
  set(id "${CMAKE_MATCH_1}")
  if(NOT status EQUAL 0 OR NOT id MATCHES "^[0-9a-f][0-9a-f][0-9a-f]+$")
    message(FATAL_ERROR "${program} has no build id to file its debug information by")
  endif()
  string(SUBSTRING "${id}" 0 2 folder)
  string(SUBSTRING "${id}" 2 -1 name)
  file(REMOVE_RECURSE "${dbgsym_root}")
  set(debug_folder "${dbgsym_root}/usr/lib/debug/.build-id/${folder}")
  file(MAKE_DIRECTORY "${debug_folder}")
  set(debug_file "${debug_folder}/${name}.debug")
  minibasic_run(${CPACK_MINIBASIC_OBJCOPY} --only-keep-debug --compress-debug-sections=zlib "${program}" "${debug_file}")
  minibasic_run(${CPACK_MINIBASIC_STRIP} --remove-section=.comment --remove-section=.note "${program}")
  minibasic_run(${CPACK_MINIBASIC_OBJCOPY} "--add-gnu-debuglink=${debug_file}" "${program}")
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(WRITE "${dbgsym_root}.id" "${id}")
  return()
endif()

# After packing: the -dbgsym package, as Debian's tools make one.
file(READ "${dbgsym_root}.id" id)
set(package "minibasic-dbgsym_${CPACK_PACKAGE_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
set(docs "${dbgsym_root}/usr/share/doc")
file(MAKE_DIRECTORY "${docs}")
file(CREATE_LINK minibasic "${docs}/minibasic-dbgsym" SYMBOLIC)
file(MAKE_DIRECTORY "${dbgsym_root}/DEBIAN")
file(GLOB_RECURSE files RELATIVE "${dbgsym_root}" "${dbgsym_root}/usr/lib/*")
set(sums "")
foreach(file IN LISTS files)
  file(MD5 "${dbgsym_root}/${file}" sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE "${dbgsym_root}/DEBIAN/md5sums" "${sums}")
# Installed-Size: the files' sizes in KiB, as dpkg counts them.
set(kibibytes 0)
foreach(file IN LISTS files)
  file(SIZE "${dbgsym_root}/${file}" bytes)
  math(EXPR kibibytes "${kibibytes} + (${bytes} + 1023) / 1024")
endforeach()
file(WRITE "${dbgsym_root}/DEBIAN/control" "Package: minibasic-dbgsym
Source: minibasic
Version: ${CPACK_PACKAGE_VERSION}
Auto-Built-Package: debug-symbols
Architecture: ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${kibibytes}
Depends: minibasic (= ${CPACK_PACKAGE_VERSION})
Section: debug
Priority: optional
Description: debug symbols for minibasic
Build-Ids: ${id}
")
# One time, one owner and one mode for every member, whatever the build's
# clock, user and umask.
minibasic_run(find "${dbgsym_root}" -type d -exec chmod 0755 {} +)
minibasic_run(chmod 0644 "${dbgsym_root}/DEBIAN/control" "${dbgsym_root}/DEBIAN/md5sums")
minibasic_run(find "${dbgsym_root}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)
minibasic_run(dpkg-deb --root-owner-group -Zxz --build "${dbgsym_root}" "${CPACK_PACKAGE_DIRECTORY}/${package}")
file(REMOVE_RECURSE "${dbgsym_root}")
file(REMOVE "${dbgsym_root}.id")
list(APPEND CPACK_PACKAGE_FILES "${CPACK_PACKAGE_DIRECTORY}/${package}")
