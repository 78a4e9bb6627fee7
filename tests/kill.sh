#!/bin/sh
# Killed partway through 20,000 pairs, renpairs leaves every file either
# under its old name or under its new one, never both, never neither,
# with its content; a second run then finishes the job.
#
#   kill.sh RENPAIRS
set -u
prog=$1
pairs=20000
d=$(mktemp -d) || exit 1
trap 'rm -rf "$d"' EXIT
trap 'exit 1' INT TERM

# Each file holds its own name.
awk -v n=$pairs -v d="$d" 'BEGIN {
	for (i = 1; i <= n; i++) {
		f = sprintf("%02d.in", i); print f > (d "/" f); close(d "/" f)
		f = sprintf("%02d.ans", i); print f > (d "/" f); close(d "/" f)
	}
}'

# The listing, NAME:CONTENT; a file holding anything else, or none, shows.
list() { (cd "$d" && find . -type f -exec grep -H '' {} + | sed 's|^\./||' | LC_ALL=C sort); }

# Where each pair's files may be: pair i under the old names, or moved.
check() {
	list | awk -F: -v n=$pairs -v stage="$1" -v done="$2" '
	{
		name = $1; was = $2
		new = name ~ /^\./
		split(name, p, ".")
		k = new ? p[2] + 0 : p[1] + 0
		ext = new ? p[3] : p[2]
		old = sprintf("%02d.%s", k, ext == "out" ? "ans" : ext)
		if (was != old || (new && ext == "ans") || (!new && ext == "out") ||
		    k < 1 || k > n) { print stage ": stray " $0; bad++ }
		if (seen[old]++) { print stage ": " old " is under two names"; bad++ }
		if (new) moved++
	}
	END {
		if (NR != 2 * n) { print stage ": " NR " files, want " 2 * n; bad++ }
		if (done && moved != 2 * n) { print stage ": " moved " moved"; bad++ }
		if (!done && (moved == 0 || moved == 2 * n)) {
			print stage ": " moved " moved, not stopped partway"; bad++
		}
		exit bad > 0
	}'
}

echo $pairs >"$d.count"
trap 'rm -rf "$d" "$d.count"' EXIT
(cd "$d" && exec "$prog" <"$d.count" 2>/dev/null) &
pid=$!
# Stop it once it is well under way.
until [ -e "$d/.1000.out" ] || ! kill -0 $pid 2>/dev/null; do sleep 0.01; done
kill -9 $pid
wait $pid 2>/dev/null

failed=0
check "after the kill" 0 || failed=1
# The rerun is bounded only as a hang is: it takes a second or so.
(cd "$d" && timeout -k 2 300 "$prog" <"$d.count" 2>/dev/null) || { echo "rerun: exit $?"; failed=1; }
check "after the rerun" 1 || failed=1

if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $failed -eq 0 ]
