#!/bin/sh
# tests/skipped.sh, the README test command's last step, on logs of
# CTest's made for it: every test skipped is named with its reason, two
# that missed the same tool too, a GoogleTest case that skipped with its
# own, and a run that tested nothing fails.
#
#   skips.sh SOURCE
set -u
src=$1
. "$src/tests/lib.sh"
scratch skips

# report NAME LOG CACHE: skipped.sh in a build folder whose CTest log is
# LOG and whose cache holds CACHE; its output in $d.out, its status $rc.
report() {
	n=$((n + 1))
	d=$root/$n
	mkdir -p "$d/Testing/Temporary"
	[ -z "$2" ] || printf '%s\n' "$2" >"$d/Testing/Temporary/LastTest.log"
	printf '%s\n' "$3" >"$d/CMakeCache.txt"
	sh "$src/tests/skipped.sh" "$d" >"$d.out" 2>&1
	rc=$?
}

report "skipped tests" "1/12 Testing: macos
skipped: no zig
2/12 Testing: windows
skipped: no wine, wine64
3/12 Testing: filesystems
ok: ext4: 1.00 calls a rename (flag)
skipped: sshfs: no sshfs
skipped: smbnetfs: no smbnetfs
skipped: sshfs: no sshfs
10/12 Testing: linux
skipped: no qemu-s390x
11/12 Testing: unit
[ RUN      ] Disk.FilesystemTypeOfTheMountTheDirectoryIsOn
tests/unit.cpp:549: Skipped
mounting needs root
[  SKIPPED ] Disk.FilesystemTypeOfTheMountTheDirectoryIsOn (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Disk.FilesystemTypeOfTheMountTheDirectoryIsOn
12/12 Testing: unit
skipped: the unit tests: no GoogleTest" BUILD_TESTING:BOOL=ON
want="Skipped, and why (docs/development.md lists what each test needs):
  macos: no zig
  windows: no wine, wine64
  filesystems: sshfs: no sshfs
  filesystems: smbnetfs: no smbnetfs
  linux: no qemu-s390x
  unit: Disk.FilesystemTypeOfTheMountTheDirectoryIsOn: mounting needs root
  unit: the unit tests: no GoogleTest"
if [ $rc -ne 0 ] || [ "$(cat "$d.out")" != "$want" ]; then
	bad "skipped tests" "status $rc, said: $(cat "$d.out")"
else
	ok "skipped tests: each named once, with its reason"
fi

report "nothing skipped" "1/1 Testing: e2e
ok: count 1" BUILD_TESTING:BOOL=ON
if [ $rc -ne 0 ] || [ -s "$d.out" ]; then
	bad "nothing skipped" "status $rc, said: $(cat "$d.out")"
else
	ok "nothing skipped: nothing said"
fi

# A tree configured with the tests off, as the install's is: CTest finds
# none, says "No tests were found!!!" and exits 0, and may leave the log
# of an earlier run.
#   name | the log | the cache
nothing() {
	report "$1" "$2" "$3"
	if [ $rc -eq 0 ] || ! grep -q 'configure it with -DBUILD_TESTING=ON' "$d.out"; then
		bad "$1" "status $rc, said: $(cat "$d.out")"
	else
		ok "$1: fails, and says why"
	fi
}
nothing "no test ran" "" BUILD_TESTING:BOOL=ON
nothing "tests off, an earlier run's log" "1/1 Testing: e2e" BUILD_TESTING:BOOL=OFF

tally
