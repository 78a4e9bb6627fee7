# Linux on 32-bit x86 (i686),
# linked statically with musl: runs on any such Linux.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZIG_TARGET x86-linux-musl)
# zig's default for the target takes SSE, which a Pentium II has not:
# the i686, as Debian's i386 port has it.
set(ZIG_CPU -mcpu=i686)
set(ZIG_LINK -static)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
