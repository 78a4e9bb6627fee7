# Helpers for the end-to-end scripts: fixtures of numbered pairs, the
# listing of a directory, and the tally. Sourced with $root set to a
# scratch directory.

n=0 failed=0

# The names of pairs $1 through $2, one a line.
pairs() {
	i=$1
	while [ "$i" -le "$2" ]; do
		printf '%02d.in\n%02d.ans\n' "$i" "$i"
		i=$((i + 1))
	done
}

# The same pairs once renamed, as NEW:OLD.
moved() {
	i=$1
	while [ "$i" -le "$2" ]; do
		printf '.%d.in:%02d.in\n.%d.out:%02d.ans\n' "$i" "$i" "$i" "$i"
		i=$((i + 1))
	done
}

# Names read on stdin, left as they were: NAME:NAME.
kept() { sed 's/.*/&:&/'; }

# Every entry of directory $1 as NAME:CONTENT, sorted. Each file starts
# out holding its own name, so this shows where each one went and that
# its content came along. Anything but a plain file shows as such.
list() {
	(cd "$1" &&
		find . -mindepth 1 -maxdepth 1 -type f -exec grep -H '' {} + &&
		find . -mindepth 1 ! -type f -exec printf '%s:not a file\n' {} +) |
		sed 's|^\./||' | LC_ALL=C sort
}

# Make a fresh directory holding the names in $1.
fixture() {
	n=$((n + 1))
	d=$root/$n
	mkdir "$d" || exit 1
	for f in $1; do echo "$f" >"$d/$f"; done
}

ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1: $2"; failed=$((failed + 1)); }

# Compare the listing of $d with $2 (lines NEW:OLD, in any order).
same() {
	want=$(printf '%s\n' "$2" | sed '/^$/d' | LC_ALL=C sort)
	got=$(list "$d")
	[ "$got" = "$want" ] && return 0
	bad "$1" "listing differs"
	printf '%s\n' "$want" >"$d.want"
	printf '%s\n' "$got" >"$d.got"
	diff "$d.want" "$d.got" | sed 's/^/    /'
	return 1
}

# A test whose tools are missing exits 77, which CTest reports as skipped;
# in CI, where everything is installed, that is a failure instead.
skip() {
	if [ -n "${CI-}" ]; then echo "FAIL: $1"; exit 1; fi
	echo "skipped: $1"
	exit 77
}

# The tally, as the last line of a script; its exit status.
tally() {
	echo "$((n - failed)) passed, $failed failed"
	[ $failed -eq 0 ]
}
