# Linux on IBM Z (s390x), big-endian,
# linked statically: runs on any such Linux.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(GNU_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/gnu.cmake)
