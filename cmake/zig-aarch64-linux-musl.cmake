# Linux on arm64, linked statically with musl: runs on any such Linux.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZIG_TARGET aarch64-linux-musl)
set(ZIG_LINK -static)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
