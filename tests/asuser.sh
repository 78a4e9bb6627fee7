#!/bin/sh
# The tests that need rights beyond a user's, run as a plain user
# (nobody), as a user runs the README's test command on a stock Debian:
# no user_allow_other in /etc/fuse.conf, no root to mount with. Each must
# pass, or skip and say why; none may fail for a right or a tool that it
# lacks, nor end with a bare status.
#
#   asuser.sh RENPAIRS RAW LIKE UNSAFE EXPLORE SAFETY
#
# Exits 77, reported as skipped, where this is not root, or there is no
# user nobody or setpriv (in CI that is a failure).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[ "$(id -u)" = 0 ] || skip "not root, so no other user to be"
needs setpriv
id nobody >/dev/null 2>&1 || skip "no user nobody"
scratch asuser
# Copies that nobody may run and read, wherever the trees are.
mkdir "$root/bin" "$root/tests" "$root/docs" || exit 1
for f in "$1" "$2" "$3" "$4" "$5"; do [ "$f" = none ] || cp "$f" "$root/bin/" || exit 1; done
cp "$6" "$root/docs/safety.md" || exit 1
cp "$here"/*.sh "$root/tests/" || exit 1
chmod -R a+rX "$root"
b=$root/bin
# The user's own view: CI unset, so that a skip is a skip.
asnobody() {
	(cd /tmp && env -u CI TMPDIR=/tmp setpriv --reuid=nobody --regid=nogroup --clear-groups \
		sh "$@")
}
# what SCRIPT ARGS...: SCRIPT as nobody; its status must be 0, or 77
# with the reason of its skip on a line of its own.
what() {
	n=$((n + 1))
	name=$1
	shift
	asnobody "$root/tests/$name" "$@" >"$root/$name.log" 2>&1
	rc=$?
	why=$(sed -n 's/^skipped: //p' "$root/$name.log" | head -n 1)
	fails=$(grep '^FAIL: ' "$root/$name.log" | head -n 3)
	if [ -n "$fails" ]; then
		bad "$name as nobody" "$fails"
	elif [ $rc -eq 0 ]; then
		ok "$name as nobody: $(tail -n 1 "$root/$name.log")"
	elif [ $rc -eq 77 ] && [ -n "$why" ]; then
		ok "$name as nobody: skipped, for $why"
	else
		bad "$name as nobody" "status $rc, with no reason: $(tail -n 3 "$root/$name.log" | tr '\n' '|')"
	fi
}
what drills.sh "$b/$(basename "$1")" "$b/$(basename "$2")" "$b/$(basename "$3")"
what unsafe.sh "$b/$(basename "$4")" "$root/docs/safety.md" "$b/$(basename "$5")" "$b/$(basename "$3")"
what filesystems.sh "$b/$(basename "$1")" none "$root/docs/safety.md" none none ext4
tally
