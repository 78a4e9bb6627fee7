#!/bin/sh
# The other Linux builds, cross-built with zig: static with musl for
# x86-64 and arm64, and against glibc 2.17 for x86-64. Each is checked
# from outside (its CPU, static or not, the newest glibc symbol it needs)
# and then runs the end-to-end scenarios: natively, or under qemu for
# arm64.
#
#   linux.sh SOURCE BUILD
#
# Exits 77, reported as skipped, where zig (on PATH, or $ZIG), qemu-aarch64,
# file or objdump is missing; in CI that is a failure.
set -u
src=$1 bin=$2

. "$src/tests/lib.sh"
command -v "${ZIG:-zig}" >/dev/null || skip "no zig"
for t in qemu-aarch64 file objdump; do
	command -v $t >/dev/null || skip "no $t"
done

# linux PRESET KIND [RUNNER]: build one, inspect it, and run the
# scenarios with it, through RUNNER where it is given.
failed=0
linux() {
	dir=$bin/$1
	cmake --preset "$1" -S "$src" -B "$dir" >/dev/null || { echo "FAIL: $1: cannot configure"; return 1; }
	cmake --build "$dir" --target renpairs >/dev/null || { echo "FAIL: $1: cannot build"; return 1; }
	exe=$dir/renpairs
	kind=$(file -b "$exe")
	case $kind in
	*"$2"*) echo "ok: $1: $kind" ;;
	*) echo "FAIL: $1: not $2: $kind"; return 1 ;;
	esac
	# The newest glibc symbol that a dynamic build needs.
	case $kind in
	*dynamically*)
		newest=$(objdump -T "$exe" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
		case $newest in
		GLIBC_2.[0-9] | GLIBC_2.1[0-7] | GLIBC_2.[0-9].*) echo "ok: $1: needs $newest at most" ;;
		*) echo "FAIL: $1: needs $newest, newer than GLIBC_2.17"; return 1 ;;
		esac
		;;
	esac
	shift 2
	sh "$src/tests/e2e.sh" "$@" "$exe"
}
linux linux-musl-x64 "x86-64, version 1 (SYSV), statically linked" || failed=1
linux linux-musl-arm64 "ARM aarch64, version 1 (SYSV), statically linked" qemu-aarch64 || failed=1
linux linux-glibc2.17-x64 "x86-64, version 1 (SYSV), dynamically linked" || failed=1
[ $failed -eq 0 ]
