#!/bin/sh
# Fault drills: faults injected into the real renpairs with strace, and
# after each one the whole listing and every file's content checked. The
# promise is that no file is ever lost or overwritten, whatever fails.
#
#   drills.sh RENPAIRS
#
# Exits 77, reported as skipped, where strace is missing (in CI that is a
# failure).
set -u
prog=$1
. "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || skip "no strace"

# LeakSanitizer cannot run under ptrace, in a sanitizer build.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS

root=$(mktemp -d) || exit 1
mnt=
trap 'if [ -n "$mnt" ]; then umount "$mnt"; fi; rm -rf "$root"' EXIT
trap 'exit 1' INT TERM
runs=0

# st INPUT STRACE-OPTIONS...: run renpairs in $d under strace with the
# given faults, tracing every call that renames, links or unlinks. Its
# exit status is renpairs'.
st() {
	input=$1
	shift
	runs=$((runs + 1))
	printf "$input" >"$d.in"
	(cd "$d" && exec strace -f -qq -o "$d.trace.$runs" \
		-e trace=rename,renameat,renameat2,link,linkat,unlink,unlinkat \
		"$@" "$prog" <"$d.in" >"$d.out" 2>"$d.err")
}

# Where renameat2 is refused, as on FUSE and NFS, every pair is still
# renamed through a link and an unlink, and a taken name keeps its file.
fixture "$(pairs 1 3; echo .2.out)"
st '3\n' -e inject=renameat2:error=EINVAL
if ! grep -q '^[0-9]* *linkat(' "$d.trace.$runs"; then
	bad "renameat2 refused" "no link fallback"
elif same "renameat2 refused" \
	"$(moved 1 3 | grep -v :02.ans; printf '%s\n' 02.ans .2.out | kept)"; then
	ok "renameat2 refused: renamed by link and unlink"
fi

# Where hard links are refused too, nothing is renamed, and nothing lost.
fixture "$(pairs 1 2)"
st '2\n' -e inject=renameat2:error=EINVAL -e inject=link,linkat:error=EPERM
same "links refused too" "$(pairs 1 2 | kept)" &&
	ok "links refused too: nothing renamed"

# Faults partway through a run, then a second run to finish the job:
#   name | faults in the first run | listing after it | faults in the rerun
partway() {
	fixture "$(pairs 1 3)"
	# shellcheck disable=SC2086
	st '3\n' $2
	if same "$1" "$3"; then
		# shellcheck disable=SC2086
		st '3\n' ${4-}
		same "$1, rerun" "$(moved 1 3)" && ok "$1, then a rerun"
	fi
}
partway 'ENOSPC at the 3rd rename' '-e inject=renameat2:error=ENOSPC:when=3' \
	"$(moved 1 3 | grep -v :02.in; echo 02.in | kept)"
partway 'killed at the 4th rename' '-e inject=renameat2:signal=SIGKILL:when=4' \
	"$(moved 1 2 | grep -v :02.ans; pairs 2 3 | grep -v 02.in | kept)"
partway 'killed between link and unlink' \
	'-e inject=renameat2:error=EINVAL -e inject=unlinkat:signal=SIGKILL:when=3' \
	"$(moved 1 1; echo .2.in:02.in; pairs 2 3 | kept)"
partway 'killed between link and unlink, fallback rerun' \
	'-e inject=renameat2:error=EINVAL -e inject=unlinkat:signal=SIGKILL:when=3' \
	"$(moved 1 1; echo .2.in:02.in; pairs 2 3 | kept)" \
	'-e inject=renameat2:error=EINVAL'

# Another process takes the new name while the rename is under way: the
# call that would rename is held up, the name is taken meanwhile, and it
# must still not be replaced. Every call that could rename is held, so
# that a plain rename in its place would show.
#   name | faults
race() {
	fixture "$(pairs 1 1)"
	# shellcheck disable=SC2086
	st '1\n' $2 -e inject=rename,renameat,$3:delay_enter=1500000:when=1 2>/dev/null &
	pid=$!
	sleep 0.5
	(set -C && echo other >"$d/.1.in") 2>/dev/null
	wait $pid
	same "$1" "$(echo 01.in | kept; echo .1.in:other; moved 1 1 | grep -v :01.in)" &&
		ok "$1: the new name is not replaced"
}
race 'name taken during renameat2' '' renameat2
race 'name taken during the fallback' '-e inject=renameat2:error=EINVAL' link,linkat

# On a real FUSE filesystem that refuses renameat2's flag: bindfs.
if [ -c /dev/fuse ] && command -v bindfs >/dev/null &&
	mkdir "$root/under" "$root/mnt" && bindfs "$root/under" "$root/mnt" 2>/dev/null; then
	mnt=$root/mnt
	n=$((n + 1))
	d=$mnt
	for f in $(pairs 1 3) .2.out; do echo "$f" >"$d/$f"; done
	st '3\n'
	if ! grep -q 'linkat(' "$d.trace.$runs"; then
		echo "skipped: bindfs took renameat2's flag, so there is no fallback to drill"
		n=$((n - 1))
	elif same "bindfs" "$(moved 1 3 | grep -v :02.ans; printf '%s\n' 02.ans .2.out | kept)"; then
		ok "bindfs: renamed by link and unlink"
	fi
else
	echo "skipped: bindfs (needs /dev/fuse and bindfs)"
fi

# No run above, whatever its faults, called rename or renameat: both
# replace a taken name.
n=$((n + 1))
plain=$(cat "$root"/*.trace.* | grep -cE '^[0-9]+ +(rename|renameat)\(')
if [ "$plain" -eq 0 ]; then
	ok "no rename or renameat in $runs traced runs"
else
	bad "plain renames" "$plain calls to rename or renameat"
fi

tally
