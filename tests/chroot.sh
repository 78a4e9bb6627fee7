#!/bin/sh
# The unit tests in a chroot whose root is no mount point, as a packager
# builds in (debootstrap, pbuilder): there the table of mounts shows no
# line for the directory's own mount, and its filesystem is unknown. The
# chroot has this machine's /usr, /etc and /dev, its own /proc and /tmp,
# and the build tree at its own path, all in a mount namespace of its
# own, which goes with the run.
#
#   chroot.sh UNIT-TESTS
#
# Exits 77, reported as skipped, without root or unshare (in CI that is
# a failure).
. "$(dirname "$0")/lib.sh"

[ "$(id -u)" = 0 ] || skip "not root"
needs unshare chroot
unit=$(readlink -f "$1")
scratch chroot
r=$root/r
mkdir -p "$r/usr" "$r/etc" "$r/dev" "$r/proc" "$r/tmp" "$r$(dirname "$unit")" || exit 1
for l in bin sbin lib lib32 lib64; do
	[ ! -L "/$l" ] || ln -s "$(readlink "/$l")" "$r/$l"
done
chmod 1777 "$r/tmp"
n=$((n + 1))
# shellcheck disable=SC2016 # expanded by the shell in the namespace
if unshare -m sh -ec '
	mount --make-rprivate /
	for m in usr etc dev; do mount --rbind "/$m" "$1/$m"; done
	mount --bind "$(dirname "$2")" "$1$(dirname "$2")"
	mount -t proc proc "$1/proc"
	exec chroot "$1" env TMPDIR=/tmp "$2"' sh "$r" "$unit" >"$root/unit.log" 2>&1; then
	ok "the unit tests in a chroot whose root is no mount point: $(grep -c '^\[       OK \]' "$root/unit.log") passed"
else
	bad "the unit tests in a chroot" "$(grep -A 12 'Failure\|error' "$root/unit.log" | head -n 40)"
	tail -n 5 "$root/unit.log"
fi
tally
