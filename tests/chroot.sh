#!/bin/sh
# In a chroot whose root is no mount point, as a packager builds in
# (debootstrap, sbuild, pbuilder), the table of mounts shows no line for
# the directory's own mount, and its filesystem is unknown: there its
# inode numbers must not be trusted. In such a chroot of the test's own:
# - the unit tests, which must find the scratch folder's filesystem
#   unknown;
# - renpairs on a move that looks half done, a new name that the lstat
#   shim shows with the old name's inode, but with other bytes: it must
#   be kept, as the lstats alone would take it for the old name's file;
# - and this very test, as a packager's build runs it there, where the
#   root's propagation cannot be changed.
# The chroot has this machine's /usr, /etc and /dev, its own /proc and
# /tmp, and the build and source trees at their own paths.
#
#   chroot.sh UNIT-TESTS RENPAIRS LIKE [inner]
#
# Exits 77, reported as skipped, without root or unshare (in CI that is
# a failure).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

[ "$(id -u)" = 0 ] || skip "not root"
needs unshare chroot
unit=$(readlink -f "$1") prog=$(readlink -f "$2") like=$(readlink -f "$3") inner=${4-}
scratch chroot
# The shim is preloaded ahead of a sanitizer's runtime.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS

# The chroot's root is a folder in a bind mount of the test's own, which
# the mount namespace of each run in it makes private there, so that
# what is mounted beneath goes nowhere else. / itself is left alone: in
# a chroot it is no mount point, and its propagation cannot be changed.
f=$root/f r=$root/f/r
mkdir -p "$f" && mount --bind "$f" "$f" || exit 1
for dir in /usr /etc /dev /proc /tmp "$(dirname "$unit")" "$(dirname "$prog")" "$(dirname "$like")" "$here"; do
	mkdir -p "$r$dir" || exit 1
done
for l in bin sbin lib lib32 lib64; do
	[ ! -L "/$l" ] || ln -s "$(readlink "/$l")" "$r/$l"
done
chmod 1777 "$r/tmp"

# inroot DIR COMMAND...: COMMAND in the chroot, in DIR there, in a mount
# namespace of its own that goes with it.
inroot() {
	# shellcheck disable=SC2016 # expanded by the shell in the namespace
	unshare -m --propagation unchanged sh -ec '
		f=$1 r=$2 dir=$3
		shift 3
		mount --make-rprivate "$f"
		for m in /usr /etc /dev; do mount --rbind "$m" "$r$m"; done
		for m in '"$(dirname "$unit") $(dirname "$prog") $(dirname "$like") $here"'; do
			mountpoint -q "$r$m" || mount --bind "$m" "$r$m"
		done
		mount -t proc proc "$r/proc"
		exec chroot "$r" sh -c "cd \"\$0\" && exec \"\$@\"" "$dir" "$@"' sh "$f" "$r" "$@"
}

# There the test of the mounts' layouts cannot make mounts of its own,
# and skips, saying why: a skip that CI, which has all a test needs, must
# take for a failure, and a packager's build for a skip. So the unit
# tests run here as a packager's build runs them, without CI, and that
# test alone once more with CI set.
n=$((n + 1))
if inroot / env -u CI TMPDIR=/tmp "$unit" >"$root/unit.log" 2>&1 &&
	grep -q "^the scratch folder's filesystem: unknown$" "$root/unit.log"; then
	ok "the unit tests in a chroot whose root is no mount point: $(grep -c '^\[       OK \]' "$root/unit.log") passed"
else
	bad "the unit tests in a chroot" "$(grep -e 'Failure' -e 'error' -e "filesystem: " -A 12 "$root/unit.log" | head -n 40)"
	tail -n 5 "$root/unit.log"
fi

n=$((n + 1))
mounts=Disk.FilesystemTypeOfTheMountTheDirectoryIsOn
if ! grep -q "^\[  SKIPPED \] $mounts " "$root/unit.log"; then
	bad "the unit tests in a chroot" "$mounts did not skip there: $(grep -A 3 "$mounts" "$root/unit.log" | head -n 8)"
elif inroot / env CI=true TMPDIR=/tmp "$unit" --gtest_filter="$mounts" >"$root/ci.log" 2>&1; then
	bad "a unit test that skips, with CI set" "passed: $(grep -e SKIPPED -e PASSED "$root/ci.log")"
elif grep -q "^\[  FAILED  \] $mounts " "$root/ci.log"; then
	ok "a unit test that skips, with CI set, fails"
else
	bad "a unit test that skips, with CI set" "failed, but not by the skip: $(tail -n 5 "$root/ci.log")"
fi

# 01.in, and at .1.in a file of its size with other bytes and a second
# link, which the shim shows with all of 01.in's lstat.
n=$((n + 1))
d=$r/tmp/pair
mkdir "$d" && echo 01.in >"$d/01.in" && echo 01.ans >"$d/01.ans" &&
	echo other >"$d/.1.in" && ln "$d/.1.in" "$d/keep" && echo 1 >"$d.in" || exit 1
inroot /tmp/pair env LD_PRELOAD="$like" RENPAIRS_LIKE=".1.in 01.in none" \
	"$prog" <"$d.in" >"$d.out" 2>"$d.err"
same "renpairs in a chroot" "$(printf '%s\n' 01.in:01.in .1.in:other keep:other .1.out:01.ans)" &&
	says "renpairs in a chroot" "ren: cannot rename '01.in' to '.1.in': File exists" &&
	ok "renpairs in a chroot: a new name that shows the old name's inode, but other bytes, kept"

# This test, as a packager's build runs it in such a chroot.
if [ -z "$inner" ]; then
	n=$((n + 1))
	if inroot / env TMPDIR=/tmp sh "$here/chroot.sh" "$unit" "$prog" "$like" inner >"$root/inner.log" 2>&1; then
		ok "this test, in a chroot whose root is no mount point: $(grep -c '^ok: ' "$root/inner.log") passed"
	else
		bad "this test, in a chroot whose root is no mount point" "$(grep -v '^ok: ' "$root/inner.log" | head -n 20)"
	fi
fi
tally
