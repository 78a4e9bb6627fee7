# Read by cpack for each package it makes, as CPACK_GENERATOR says.

# Time stamps in every package are the sources' own, as the
# reproducible-builds.org convention has it: SOURCE_DATE_EPOCH where it
# is set, else the date of the newest changelog entry, as Debian's own
# builds take it. Nothing else is asked, not git: so the same sources
# make the same package, byte for byte, wherever and whenever they are
# built, from a clone with git or without, a source tarball or a copy.
set(src ${CPACK_RENPAIRS_SOURCE})
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(STRINGS ${src}/changelog signoff REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- [^>]*>  " "" date "${signoff}")
  execute_process(COMMAND date -d "${date}" +%s
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

if(CPACK_INSTALLED_DIRECTORIES)
  # The source tarball: the files that git tracks as the last commit
  # holds them, and nothing else, wherever the tree is. Without git
  # nothing says which files those are, so no tarball is made; an edit
  # not yet committed would go in unseen: refused too.
  execute_process(COMMAND git -C ${src} rev-parse --show-toplevel
                  RESULT_VARIABLE rc OUTPUT_VARIABLE top ERROR_VARIABLE why
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
  endif()
  file(REAL_PATH "${src}" here)
  if(NOT rc EQUAL 0 OR NOT top STREQUAL here)
    message(FATAL_ERROR "the source tarball is made of the files that git tracks, "
                        "and ${src} is not the top of a git checkout: ${why}${top}")
  endif()
  execute_process(COMMAND git -C ${src} status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE dirty OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT dirty STREQUAL "")
    message(FATAL_ERROR "the source tarball is made of what is committed, "
                        "and these files have changes that are not:\n${dirty}\n"
                        "Commit them, or stash them (git stash), first.")
  endif()
  # Everything else in the tree is left out: its .git, and what git does
  # not track (build folders, ignored or not). Each pattern is matched
  # against the whole path, so it starts with the tree's own, taken
  # literally.
  execute_process(COMMAND git -C ${src} ls-files --others --directory
                  OUTPUT_VARIABLE untracked OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" untracked ".git/\n${untracked}")
  set(CPACK_IGNORE_FILES "")
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" at "${src}")
  foreach(path IN LISTS untracked)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" path "${path}")
    list(APPEND CPACK_IGNORE_FILES "^${at}/${path}")
  endforeach()
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # The Windows zip: its files at the top, so that unpacked into
  # C:\tools, as Explorer's "Extract All" does, the exe is
  # C:\tools\renpairs.exe, and unpacked where Explorer proposes, a folder
  # named like the zip, it is not one folder deeper.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # The release tarball: one folder named like it, with bin/ and share/
  # and a README that says how to install them.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/tarball-readme.cmake)
endif()
