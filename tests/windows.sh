#!/bin/sh
# The Windows builds, against msvcrt's system() and cmd's ren as wine
# implements them: build the 32-bit and the 64-bit renpairs.exe with
# mingw-w64, check that each is a console exe that needs only Windows'
# own DLLs, and run the scenarios where Windows can differ, each exe in
# a wine prefix of its own.
#
#   windows.sh SOURCE BUILD
#
# Exits 77, reported as skipped, where mingw-w64 or wine is missing; in
# CI a missing tool is a failure, so that the test never goes quiet.
set -u
src=$1 bin=$2

. "$src/tests/lib.sh"
crossflags
needs i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ wine wineserver objdump strings file
# Wine's own errors only: a run that fails says why (e2e.sh shows them).
export WINEDEBUG=-all,err+all

failed=0
# exe PRESET TOOLCHAIN KIND: build, inspect and run one exe.
exe() {
	dir=$bin/$1
	export WINEPREFIX="$dir/wine"
	# A run killed by CTest's timeout leaves the prefix's persistent
	# server behind, with whatever it still ran.
	wineserver -k 2>/dev/null

	cmake -S "$src" -B "$dir" --toolchain "$src/cmake/$2.cmake" \
		-DCMAKE_BUILD_TYPE=Release >/dev/null || return 1
	cmake --build "$dir" --target renpairs || return 1
	exe=$dir/renpairs.exe

	kind=$(file -b "$exe")
	case $kind in
	"$3"*) echo "ok: $1: $kind" ;;
	*) echo "FAIL: $1: not a $3: $kind"; return 1 ;;
	esac
	# Only Windows' own DLLs: the C++ runtime is linked in.
	dlls=$(objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
	case $dlls in
	"kernel32.dll msvcrt.dll ") echo "ok: $1: imports $dlls" ;;
	*) echo "FAIL: $1: imports $dlls"; return 1 ;;
	esac
	# The version resource that Properties shows, with the project's
	# version, and what else it says.
	ver=$(sed -n 's/^project(renpairs VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
	res=$(strings -el "$exe")
	for key in FileVersion ProductVersion; do
		got=$(echo "$res" | grep -A1 -x "$key" | sed -n 2p)
		[ "$got" = "$ver" ] || { echo "FAIL: $1: $key is '$got', not $ver"; return 1; }
	done
	for key in FileDescription LegalCopyright OriginalFilename; do
		echo "$res" | grep -qx "$key" || { echo "FAIL: $1: no $key"; return 1; }
	done
	echo "ok: $1: version resource, FileVersion $ver"

	# The first run makes the prefix. It runs an exe that does nothing,
	# built alike: where wine cannot run that, a part of wine is missing
	# (wine32 for PE32). Then renpairs.exe, which must run as well; and
	# from there on one wine server serves every run, and is stopped at
	# the end with whatever it still runs.
	printf 'int main() { return 0; }\n' >"$dir/probe.cpp"
	"${2#mingw-}-w64-mingw32-g++" -static -o "$dir/probe.exe" "$dir/probe.cpp" || return 1
	wine "$dir/probe.exe" >/dev/null 2>&1 || skip "wine cannot run $kind"
	wineserver -w
	echo 0 | wine "$exe" >/dev/null 2>&1
	rc=$?
	if [ $rc -ne 0 ]; then
		echo "FAIL: $1: renpairs.exe with a count of 0: exit status $rc"
		return 1
	fi
	wineserver -w
	wineserver -p
	sh "$src/tests/e2e.sh" -w wine "$exe"
	rc=$?
	wineserver -k 2>/dev/null
	return $rc
}
# Both at once, each in a process of its own and a wine prefix of its
# own; what each says goes to BUILD/PRESET.out, its status to .rc.
for p in windows-x86:mingw-i686:"PE32 executable (console) Intel 80386" \
	windows-x64:mingw-x86_64:"PE32+ executable (console) x86-64"; do
	preset=${p%%:*} rest=${p#*:}
	(
		trap 'wineserver -k 2>/dev/null' EXIT
		exe "$preset" "${rest%%:*}" "${rest#*:}"
		echo $? >"$bin/$preset.rc"
	) >"$bin/$preset.out" 2>&1 &
done
wait
for preset in windows-x86 windows-x64; do
	cat "$bin/$preset.out"
	rc=$(cat "$bin/$preset.rc" 2>/dev/null || echo 77)
	[ "$rc" -eq 0 ] || failed=1
	why=$(sed -n 's/^skipped: //p' "$bin/$preset.out" | head -n 1)
	[ "$rc" -ne 77 ] || [ -z "$why" ] || skip "$why"
done
[ $failed -eq 0 ]
