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
  # holds them, and nothing else. An edit not yet committed would go in
  # unseen: refused.
  if(EXISTS ${src}/.git)
    execute_process(COMMAND git -C ${src} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE dirty OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT dirty STREQUAL "")
      message(FATAL_ERROR "the source tarball is made of what is committed, "
                          "and these files have changes that are not:\n${dirty}\n"
                          "Commit them, or stash them (git stash), first.")
    endif()
    execute_process(COMMAND git -C ${src} ls-files --others --directory
                    OUTPUT_VARIABLE untracked OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" untracked "${untracked}")
    foreach(path IN LISTS untracked)
      string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" path "${path}")
      list(APPEND CPACK_IGNORE_FILES "^${src}/${path}")
    endforeach()
  endif()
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
