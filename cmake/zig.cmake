# Cross-compiling with zig, which carries the C headers and libraries of
# macOS, musl and every glibc, and links for each without an SDK or a
# sysroot. The file that includes this one sets CMAKE_SYSTEM_NAME,
# CMAKE_SYSTEM_PROCESSOR and ZIG_TARGET, the target as zig names it, and
# may set ZIG_CPU, the oldest CPU to build for where zig's own choice for
# the target is newer than the port's, and ZIG_LINK, more flags for the
# linker; zig is the one on PATH, or $ZIG.
include(${CMAKE_CURRENT_LIST_DIR}/zig-found.cmake)
if(NOT zigversion MATCHES "^0\\.11\\.")
  message(WARNING "zig ${zigversion}: these presets were tried with zig 0.11 only.")
endif()
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++)
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/zig-ranlib CACHE FILEPATH "")
# No exceptions and no RTTI, which the program does not use: what it
# compiles then needs nothing of a C++ runtime, and links as C does. Nor
# the check of calls through function pointers that zig turns on in an
# unoptimized build, which wants the C++ runtime's type information.
set(CMAKE_CXX_FLAGS_INIT "-target ${ZIG_TARGET} ${ZIG_CPU} -fno-exceptions -fno-rtti -fno-sanitize=function")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-target ${ZIG_TARGET} ${ZIG_CPU} ${ZIG_LINK}")
if(CMAKE_SYSTEM_NAME STREQUAL Darwin)
  # No Xcode here to ask for an SDK.
  set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
