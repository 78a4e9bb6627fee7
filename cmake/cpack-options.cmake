# Read by cpack for each package it makes, as CPACK_GENERATOR says.
if(CPACK_GENERATOR STREQUAL "TGZ")
  # The release tarball: bin/, share/ at the top, so that unpacking it
  # into /usr/local or ~/.local installs it.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
