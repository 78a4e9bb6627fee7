# zig, for the zig presets: the one on PATH, or the one that $ZIG names,
# in zig, and its version in zigversion. Where there is none, configuring
# stops with one error that says so. The top-level CMakeLists.txt asks
# before project(): inside it, where the toolchain file asks again, CMake
# would go on after the error, and report the make and the compiler that
# it then cannot find, which point away from zig.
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
endif()
