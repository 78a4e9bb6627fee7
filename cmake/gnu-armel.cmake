# Linux on 32-bit ARM with soft float (ARMv5 and later),
# linked statically: runs on any such Linux.
set(CMAKE_SYSTEM_PROCESSOR armel)
set(GNU_TRIPLE arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/gnu.cmake)
