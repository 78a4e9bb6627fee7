# Cross-compiling for Linux with Debian's cross g++ (g++-TRIPLE), linked
# statically with its glibc: for the CPUs that zig cannot build for. The
# file that includes this one sets CMAKE_SYSTEM_PROCESSOR and GNU_TRIPLE,
# the target as Debian names its compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${GNU_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH /usr/${GNU_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
