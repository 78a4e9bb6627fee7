# Linux on little-endian 32-bit MIPS,
# linked statically with musl: runs on any such Linux.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(ZIG_TARGET mipsel-linux-musl)
set(ZIG_LINK -static)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
