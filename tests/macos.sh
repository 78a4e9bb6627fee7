#!/bin/sh
# The macOS builds, cross-built with zig: they cannot run here, so check
# what can be seen from outside. Each is a Mach-O executable of its CPU,
# and takes the calls our ren is built on from the system library, and
# not rename(), which would replace a taken name.
#
#   macos.sh SOURCE BUILD
#
# Exits 77, reported as skipped, where zig (on PATH, or $ZIG) or llvm-nm
# is missing; in CI that is a failure.
set -u
src=$1 bin=$2

. "$src/tests/lib.sh"
crossflags
needs "${ZIG:-zig}" llvm-nm file

# mac PRESET KIND: build one, and inspect it; its "ok:" line says it
# passed.
mac() {
	dir=$bin/$1
	cmake --preset "$1" -S "$src" -B "$dir" >/dev/null || { bad "$1" "cannot configure"; return; }
	cmake --build "$dir" --target renpairs || { bad "$1" "cannot build"; return; }
	kind=$(file -b "$dir/renpairs")
	case $kind in
	"$2"*) ;;
	*) bad "$1" "not a $2: $kind"; return ;;
	esac
	# Undefined symbols, as the system library must supply them; on
	# x86-64 some carry a variant after a dollar ($INODE64).
	calls=$(llvm-nm -u "$dir/renpairs" | sed 's/\$.*//')
	for f in _renameatx_np _linkat _unlinkat _renameat; do
		echo "$calls" | grep -qx "$f" || { bad "$1" "does not call $f"; return; }
	done
	if echo "$calls" | grep -qx _rename; then bad "$1" "calls rename"; return; fi
	ok "$1: $kind, calls renameatx_np, linkat, unlinkat and renameat, not rename"
}
# Both at once; what each says goes to BUILD/PRESET.out.
mac macos-arm64 "Mach-O 64-bit arm64 executable" >"$bin/macos-arm64.out" 2>&1 &
mac macos-x64 "Mach-O 64-bit x86_64 executable" >"$bin/macos-x64.out" 2>&1 &
wait
for preset in macos-arm64 macos-x64; do
	cat "$bin/$preset.out"
	n=$((n + 1))
	grep -q "^ok: $preset: " "$bin/$preset.out" || failed=$((failed + 1))
done
tally
