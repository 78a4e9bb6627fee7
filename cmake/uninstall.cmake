# cmake --build BUILD --target uninstall: remove what cmake --install put
# in place, as its own list says (renpairs-installed.txt in BUILD), and
# the folder of the docs where it is left empty. A package that cpack made
# in the same tree, or dpkg installed, is not touched: cpack rewrites
# install_manifest.txt with its own paths, and so that is not read.
set(list ${CMAKE_CURRENT_LIST_DIR}/renpairs-installed.txt)
if(NOT EXISTS ${list})
  message(FATAL_ERROR "nothing to uninstall: no ${list} (run cmake --install first)")
endif()
file(STRINGS ${list} files)
foreach(f IN LISTS files)
  if(EXISTS ${f} OR IS_SYMLINK ${f})
    message(STATUS "Removing ${f}")
    file(REMOVE ${f})
  endif()
  get_filename_component(dir ${f} DIRECTORY)
  if(dir MATCHES "/renpairs$")
    file(GLOB left ${dir}/*)
    if(NOT left)
      file(REMOVE_RECURSE ${dir})
    endif()
  endif()
endforeach()
file(REMOVE ${list})
