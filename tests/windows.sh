#!/bin/sh
# The Windows build, against the real msvcrt system() and cmd's ren under
# wine: build renpairs.exe with mingw-w64, check that it is a 32-bit
# console exe that stands alone, and run the scenarios where Windows can
# differ.
#
#   windows.sh SOURCE BUILD
#
# Exits 77, reported as skipped, where mingw-w64 or wine is missing; in
# CI a missing tool is a failure, so that the test never goes quiet.
set -u
src=$1 bin=$2

. "$src/tests/lib.sh"
for t in i686-w64-mingw32-g++ wine wineserver objdump file; do
	command -v $t >/dev/null || skip "no $t"
done

export WINEPREFIX="$bin/wine" WINEDEBUG=-all
# A run killed by CTest's timeout leaves the prefix's persistent server
# behind, with whatever it still ran.
wineserver -k 2>/dev/null

cmake -S "$src" -B "$bin" --toolchain "$src/cmake/mingw-i686.cmake" \
	-DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build "$bin" || exit 1
exe=$bin/renpairs.exe

failed=0
kind=$(file -b "$exe")
case $kind in
"PE32 executable (console) Intel 80386"*) echo "ok: $kind" ;;
*) echo "FAIL: not a 32-bit console exe: $kind"; failed=1 ;;
esac
# Only Windows' own DLLs: the C++ runtime is linked in.
dlls=$(objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
case $dlls in
"kernel32.dll msvcrt.dll ") echo "ok: imports $dlls" ;;
*) echo "FAIL: imports $dlls"; failed=1 ;;
esac

# The first run makes the prefix; then one wine server serves every run,
# and is stopped at the end with whatever it still runs.
echo 0 | wine "$exe" >/dev/null 2>&1 || skip "wine cannot run a 32-bit exe (wine32 missing?)"
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null' EXIT

sh "$src/tests/e2e.sh" -w wine "$exe" || failed=1
[ $failed -eq 0 ]
