# Run by cpack once the source tarball's files are staged: the time that
# its packages are stamped with, for the builds made from it, where there
# is no git to ask.
file(WRITE ${CPACK_TEMPORARY_DIRECTORY}/SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}\n")
