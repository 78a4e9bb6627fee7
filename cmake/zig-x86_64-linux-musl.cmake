# Linux on x86-64, linked statically with musl: runs on any such Linux.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZIG_TARGET x86_64-linux-musl)
set(ZIG_LINK -static)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
