# Run by cpack once a release tarball's files are staged: its README,
# for the CPU it is for.
set(VERSION ${CPACK_PACKAGE_VERSION})
set(CPU ${CPACK_RENPAIRS_CPU})
set(NAME ${CPACK_PACKAGE_FILE_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarball-README
               ${CPACK_TEMPORARY_DIRECTORY}/README @ONLY)
