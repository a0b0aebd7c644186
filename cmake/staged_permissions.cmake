# Run by CPack before each generator packs the staged files: every folder
# 0755, whatever umask the build ran under, so that packages are the same
# bytes under any umask (the files' own modes the install rules set).
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -type d -exec chmod 0755 {} +
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the staged folders' modes could not be set")
endif()
