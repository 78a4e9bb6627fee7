# Linux on 32-bit ARM with hard float (ARMv7),
# linked statically: runs on any such Linux.
set(CMAKE_SYSTEM_PROCESSOR armhf)
set(GNU_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/gnu.cmake)
