# Run by CPack before each generator packs the staged files: the .deb alone
# carries the lintian overrides, where lintian looks for them (the install
# runs into the staging folder, DESTDIR).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_MINIBASIC_LINTIAN_OVERRIDES)
  file(INSTALL ${CPACK_MINIBASIC_LINTIAN_OVERRIDES}
    DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
    RENAME minibasic
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
