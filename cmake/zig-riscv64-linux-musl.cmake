# Linux on 64-bit RISC-V,
# linked statically with musl: runs on any such Linux.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(ZIG_TARGET riscv64-linux-musl)
set(ZIG_LINK -static)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
