# Run by cpack once a release tarball's files are staged: its README,
# for the CPU it is for, and with the manual as plain text where the
# build could render it.
set(VERSION ${CPACK_PACKAGE_VERSION})
set(CPU ${CPACK_RENPAIRS_CPU})
set(NAME ${CPACK_PACKAGE_FILE_NAME})
set(MANUAL "")
if(EXISTS ${CPACK_TEMPORARY_DIRECTORY}/share/doc/renpairs/renpairs.txt)
  set(MANUAL "\nWhere there is no man (busybox, a container), the same manual is\nshare/doc/renpairs/renpairs.txt.")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarball-README
               ${CPACK_TEMPORARY_DIRECTORY}/README @ONLY)
