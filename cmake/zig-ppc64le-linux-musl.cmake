# Linux on little-endian 64-bit POWER,
# linked statically with musl: runs on any such Linux.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(ZIG_TARGET powerpc64le-linux-musl)
set(ZIG_LINK -static)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
