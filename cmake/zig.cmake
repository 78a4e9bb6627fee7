# Cross-compiling with zig, which carries the C headers and libraries of
# macOS, musl and every glibc, and links for each without an SDK or a
# sysroot. The file that includes this one sets CMAKE_SYSTEM_NAME,
# CMAKE_SYSTEM_PROCESSOR and ZIG_TARGET, the target as zig names it, and
# may set ZIG_LINK, more flags for the linker; zig is the one on PATH,
# or $ZIG.
if(DEFINED ENV{ZIG} AND NOT "$ENV{ZIG}" STREQUAL "")
  set(zig $ENV{ZIG})
else()
  set(zig zig)
endif()
execute_process(COMMAND ${zig} version RESULT_VARIABLE rc
                OUTPUT_VARIABLE zigversion OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "no zig: this preset cross-builds with zig 0.11 (the "
                      "version tried here), which must be on PATH or named "
                      "by $ZIG; docs/development.md says where to get it.")
elseif(NOT zigversion MATCHES "^0\\.11\\.")
  message(WARNING "zig ${zigversion}: these presets were tried with zig 0.11 only.")
endif()
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++)
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/zig-ranlib CACHE FILEPATH "")
set(CMAKE_CXX_FLAGS_INIT "-target ${ZIG_TARGET}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-target ${ZIG_TARGET} ${ZIG_LINK}")
if(CMAKE_SYSTEM_NAME STREQUAL Darwin)
  # No Xcode here to ask for an SDK.
  set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
