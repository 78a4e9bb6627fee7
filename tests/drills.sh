#!/bin/sh
# Fault drills: faults injected into the real renpairs with strace, and
# after each one the whole listing, every file's content and the messages
# checked. The promise is that no file is ever lost or overwritten,
# whatever fails or whatever another program does meanwhile, and that
# every free name is still renamed.
#
#   drills.sh RENPAIRS RAW LIKE
#
# RAW is renpairs built to make the renameat2 system call itself, as it
# is where the C library has no wrapper: only there does the kernel's
# ENOSYS reach it, as glibc's wrapper answers EINVAL in its place. LIKE
# is the lstat shim (likeshim.cpp) that makes one name show another's
# inode.
#
# Where another program acts while a run is under way, the run is not
# given time to wait in: strace stops it (an injected SIGSTOP) right
# where the drill wants it, the other program acts, and the run goes on.
# So no drill depends on how busy the machine is.
#
# Exits 77, reported as skipped, where strace or bindfs is missing (in CI
# that is a failure).
#
# shellcheck disable=SC2016 # what another program does is run later, by eval
set -u
prog=$1 raw=$2 like=$3
. "$(dirname "$0")/lib.sh"
[ -c /dev/fuse ] || skip "no /dev/fuse, for bindfs"
needs strace bindfs perl

# LeakSanitizer cannot run under ptrace, in a sanitizer build; and the
# shim is preloaded ahead of the sanitizer's runtime.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0"
export ASAN_OPTIONS

scratch drills
# A folder left append-only would keep its names from the clean-up.
trap 'chattr -R -a "$root/ap.under" 2>/dev/null; release "$root"; rm -rf "$root"' EXIT
runs=0
# Each run is bounded, so that a hang fails its drill and names it. The
# bound is for a hang alone: the longest drill takes about a second here
# and under a minute on a machine crowded by the kernel test's VMs, and a
# busy machine must never reach it. strace hands the timeout's SIGTERM
# on to renpairs, and one that still goes on is killed 2 s later.
limit=300

# st INPUT STRACE-OPTIONS...: run renpairs in $d under strace with the
# given faults, tracing every call that renames, links or unlinks, and
# those named in $also, to $d.trace.N (a fault takes only on a call that
# is traced), under $wrap where that is set and with $inner between the
# timeout and strace; a run that is meant to reach the last resort, a plain rename, sets resort=1 and traces to
# $d.resort.N instead. Its exit status is renpairs'. prep, then go in
# the background, is the same for a run that another program meets.
resort=0 also='' wrap='' inner=''
st() {
	prep "$1"
	shift
	go "$@"
}
prep() {
	runs=$((runs + 1))
	trace=$d.trace.$runs
	[ "$resort" = 0 ] || trace=$d.resort.$runs
	printf '%b' "$1" >"$d.in"
}
go() {
	# shellcheck disable=SC2086 # $wrap and $inner are words
	(cd "$d" && exec $wrap timeout -k 2 $limit $inner strace -f -qq -o "$trace" \
		-e trace=rename,renameat,renameat2,link,linkat,unlink,unlinkat${also:+,$also} \
		"$@" "$prog" <"$d.in" >"$d.out" 2>"$d.err")
	rc=$?
	[ $rc -ne 124 ] || bad "run $runs, in $d" "still running after $limit s"
	return $rc
}

# meanwhile DEED: once the run in the background ($pid, tracing to
# $trace) has stopped at the SIGSTOP that its strace options inject, or
# has ended without, do DEED as another program would (the stopped
# run's pid is $stopped), let the run go on, and wait for it. Its status
# is the run's.
meanwhile() {
	# By what the run does, never by a clock: the trace shows the stop,
	# or the run is gone (strace -qq says nothing of its end).
	until grep -q -e '--- stopped by SIGSTOP ---' "$trace" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; do
		sleep 0.1
	done
	stopped=$(sed -n 's/^\([0-9][0-9]*\) *--- stopped by SIGSTOP ---$/\1/p' "$trace" | head -n 1)
	eval "$1"
	[ -z "$stopped" ] || kill -CONT "$stopped"
	wait "$pid"
}

# Each filesystem that refuses a way gets the next one: the flag refused
# (FUSE, NFS, an old kernel) leads to a link and an unlink, links refused
# too (exFAT, FAT, SMB, protected_hardlinks) to the last resort. Either
# way every free name is renamed, the taken .3.in keeps its own file, and
# the missing 02.ans is reported.
#   name | faults | resort: 1 if the last resort must be reached
refused() {
	fixture "$(pairs 1 3 | grep -vx 02.ans; echo .3.in)"
	resort=$3
	# shellcheck disable=SC2086 # the faults are words
	st '3\n' $2
	resort=0
	call=linkat
	[ "$3" = 0 ] || call=renameat
	if ! grep -q "^[0-9]* *$call(" "$trace"; then
		bad "$1" "no $call: not the way drilled"
	elif same "$1" "$(moved 1 3 | grep -v -e :02.ans -e :03.in; printf '%s\n' 03.in .3.in | kept)" &&
		says "$1" "ren: cannot rename '02.ans' to '.2.out': No such file or directory
ren: cannot rename '03.in' to '.3.in': File exists"; then
		ok "$1"
	fi
}
refused 'flag refused: EINVAL' '-e inject=renameat2:error=EINVAL' 0
if nm -u "$raw" | grep -q renameat2; then
	n=$((n + 1))
	bad "the raw build" "takes renameat2 from the C library"
fi
wrapped=$prog
prog=$raw
refused 'flag refused: ENOSYS, by the system call itself' '-e inject=renameat2:error=ENOSYS' 0
prog=$wrapped
refused 'flag and links refused: EINVAL, EPERM' \
	'-e inject=renameat2:error=EINVAL -e inject=link,linkat:error=EPERM' 1
refused 'flag and links refused: EOPNOTSUPP' \
	'-e inject=renameat2:error=EOPNOTSUPP -e inject=link,linkat:error=EOPNOTSUPP' 1
refused 'flag refused, links ENOSYS' \
	'-e inject=renameat2:error=EINVAL -e inject=link,linkat:error=ENOSYS' 1

# The last resort's check sees what is at the new name as it is: a
# dangling symbolic link there is a taken name, not a free one. And a
# check that cannot tell (EIO) renames nothing. Flag and links refused;
# the faults touch .1.in alone (-P).
#   name | the check's fault | what stands at .1.in | what is said
resort() {
	fixture "$(pairs 1 1)"
	rm "$d/.1.in" 2>/dev/null
	case $3 in
	symlink) ln -s nowhere "$d/.1.in" ;;
	*) echo "$3" >"$d/.1.in" ;;
	esac
	resort=1
	also=newfstatat,lstat
	# shellcheck disable=SC2086
	st '1\n' -P .1.in -e inject=renameat2:error=EINVAL \
		-e inject=link,linkat:error=EPERM $2
	resort=0 also=
	# strace says where -P's path led, on the program's stderr.
	sed -i '/^strace: Requested path/d' "$d.err"
	if ! grep -q '^[0-9]* *newfstatat(AT_FDCWD, "\.1\.in"\|^[0-9]* *lstat("\.1\.in"' "$trace"; then
		bad "$1" "no check of .1.in: not the way drilled"
	elif same "$1" "$(echo 01.in | kept; echo ".1.in:$3"; moved 1 1 | grep -v :01.in)" &&
		says "$1" "ren: cannot rename '01.in' to '.1.in': $4"; then
		ok "$1"
	fi
}
resort 'last resort: a dangling symlink at the new name' '' symlink 'File exists'
resort 'last resort: the check fails' '-e inject=newfstatat,lstat:error=EIO' other \
	'Input/output error'

# The last resort is for links that cannot be made, and for nothing else:
# a link refused for another reason is reported as it is, and nothing is
# renamed.
fixture "$(pairs 1 1)"
st '1\n' -e inject=renameat2:error=EINVAL -e inject=link,linkat:error=EACCES
same "links denied" "$(pairs 1 1 | kept)" &&
	says "links denied" "ren: cannot rename '01.in' to '.1.in': Permission denied
ren: cannot rename '01.ans' to '.1.out': Permission denied" &&
	ok "links denied: reported, not renamed another way"

# fs.protected_hardlinks refuses a link to a file that is not ours, and
# that holds for that file alone: 01.in, not ours to write, takes the
# last resort, and 01.ans after it, ours, is still linked. Not ours:
# root's, to a run as nobody; or nobody's, to a run as root in a user
# namespace that maps root alone, where it belongs to nobody it knows.
#   name | what runs renpairs: as nobody, or in a user namespace
notours() {
	fixture "$(pairs 1 1)"
	case $2 in
	nobody)
		chown nobody "$d" "$d/01.ans"
		# A copy that nobody may run, wherever the build tree is.
		cp "$prog" "$root/nobody"
		chmod 755 "$root" "$root/nobody"
		own=$prog prog=$root/nobody as='-u nobody' ;;
	userns)
		chown nobody "$d/01.in"
		own=$prog wrap='unshare -Ur' as= ;;
	esac
	chmod 644 "$d/01.in"
	resort=1
	# shellcheck disable=SC2086 # $as is words
	st '1\n' $as -e inject=renameat2:error=EINVAL
	prog=$own resort=0 wrap=
	if ! grep -q '^[0-9]* *linkat(AT_FDCWD, "01.in".* = -1 EPERM' "$trace"; then
		bad "$1" "01.in was not refused a link: not the way drilled"
	elif ! grep -q '^[0-9]* *linkat(AT_FDCWD, "01.ans".* = 0' "$trace"; then
		bad "$1" "01.ans was not linked: one file's refusal was taken for the filesystem's"
	else
		same "$1" "$(moved 1 1)" && says "$1" "" &&
			ok "$1: one file refused a link, the next still linked"
	fi
}
if [ "$(id -u)" = 0 ] && [ "$(cat /proc/sys/fs/protected_hardlinks 2>/dev/null)" = 1 ]; then
	notours "protected_hardlinks, as nobody" nobody
	if unshare -Ur true 2>/dev/null; then
		notours "protected_hardlinks, an owner a user namespace does not map" userns
	elif [ -n "${CI-}" ]; then
		n=$((n + 1))
		bad "user namespace" "unshare -Ur cannot make one"
	fi
fi

# A link and an unlink move a symbolic link itself, not what it points to.
fixture "$(pairs 1 1 | grep -vx 01.in; echo target)"
ln -s target "$d/01.in"
st '1\n' -e inject=renameat2:error=EINVAL
same "symlink by link and unlink" "$(echo .1.in:symlink; moved 1 1 | grep -v :01.in; echo target | kept)" &&
	ok "symlink by link and unlink: moved as a link"

# A rerun finds a move half done, but cannot drop the old name: both
# names stay, and it says why.
fixture "$(pairs 1 1)"
ln "$d/01.in" "$d/.1.in"
st '1\n' -e inject=unlinkat:error=EPERM:when=1
same "finishing unlink refused" "$(echo 01.in | kept; echo .1.in:01.in; moved 1 1 | grep -v :01.in)" &&
	says "finishing unlink refused" "ren: cannot rename '01.in' to '.1.in': Operation not permitted" &&
	ok "finishing unlink refused: both names kept, and said"

# A signal that cuts the read of the count short: the read is tried
# again, and the count is read whole. The read of standard input is found
# among the program's reads first (the loader reads too), in a run that
# renames nothing.
k=$(cd "$root" && echo 0 | timeout -k 2 $limit strace -qq -o /dev/stdout -e trace=read "$prog" 2>/dev/null |
	grep -n '^read(0,' | head -n 1 | cut -d: -f1)
fixture "$(pairs 1 2)"
also='read'
st '2\n' -e inject=read:error=EINTR:when="${k:-1}"
also=
if ! grep -q '^[0-9]* *read(0, .*EINTR' "$trace"; then
	bad "count read cut by a signal" "no EINTR on the count's read: not the way drilled"
else
	same "count read cut by a signal" "$(moved 1 2)" &&
		ok "count read cut by a signal: read again"
fi

# The old name cannot be removed after the new link was made: a refusal
# of the folder's or of the filesystem's, and no file after it is linked
# again, but each takes the last resort. The link is taken back, and the
# file keeps its old name alone. Where that is refused too, or where the
# names cannot be looked at afterwards (EIO), both names stay and the
# message says so.
#   name | faults | 01.in's names after | what is said | links made |
#   calls traced too
unlinkfail() {
	fixture "$(pairs 1 2)"
	resort=1 also=${6-}
	# shellcheck disable=SC2086
	st '2\n' -e inject=renameat2:error=EINVAL $2
	resort=0 also=
	sed -i '/^strace: Requested path/d' "$d.err"
	links=$(grep -c '^[0-9]* *linkat(' "$trace")
	if [ "$links" -ne "$5" ]; then
		bad "$1" "$links links made, want $5"
	else
		same "$1" "$3
$(moved 1 2 | grep -v :01.in)" && says "$1" "$4" && ok "$1"
	fi
}
unlinkfail 'unlink refused after the link: the link taken back, no more links' \
	'-e inject=unlinkat:error=EPERM:when=1' 01.in:01.in \
	"ren: cannot rename '01.in' to '.1.in': Operation not permitted" 1
unlinkfail 'unlink and its undo refused: both names, said, no more links' \
	'-e inject=unlinkat:error=EPERM' "$(printf '%s\n' 01.in:01.in .1.in:01.in)" \
	"ren: cannot rename '01.in' to '.1.in': left under both names: Operation not permitted" 1
unlinkfail 'unlink refused, then the old name cannot be looked at: both kept, said, no more links' \
	'-P 01.in -P 01.ans -e inject=unlinkat:error=EPERM:when=1 -e inject=newfstatat:error=EIO:when=1' \
	"$(printf '%s\n' 01.in:01.in .1.in:01.in)" \
	"ren: cannot rename '01.in' to '.1.in': the names cannot be looked at, and are left as they are: Operation not permitted" \
	1 newfstatat

# A refusal that can be one file's is that file's alone: the files after
# it are still linked, and never sent to the last resort, where a name
# taken between the check and the rename would be replaced. An
# immutable file is refused its link and its rename with EPERM; a file
# with all the links it may have is refused with EMLINK, and renamed
# another way; a directory cannot be linked (EPERM), and takes the last
# resort.
#   name | faults on 01.in's calls | 01.in's names after | what is said
#   | what 01.in is: a file, or a directory
onefile() {
	fixture "$(pairs 1 2)"
	if [ "${5-}" = directory ]; then rm "$d/01.in" && mkdir "$d/01.in"; fi
	resort=1
	# shellcheck disable=SC2086
	st '2\n' -e inject=renameat2:error=EINVAL $2
	resort=0
	if ! grep -q '^[0-9]* *linkat(AT_FDCWD, "01.in".* = -1' "$trace"; then
		bad "$1" "01.in was not refused a link: not the way drilled"
	elif ! grep -q '^[0-9]* *linkat(AT_FDCWD, "02.ans".* = 0' "$trace"; then
		bad "$1" "02.ans was not linked: one file's refusal was taken for the filesystem's"
	else
		same "$1" "$3
$(moved 1 2 | grep -v :01.in)" && says "$1" "$4" && ok "$1"
	fi
}
onefile 'an immutable file: its refusal is its own' \
	'-e inject=linkat:error=EPERM:when=1 -e inject=renameat:error=EPERM:when=1' \
	01.in:01.in "ren: cannot rename '01.in' to '.1.in': Operation not permitted"
onefile 'a file with too many links: renamed another way' \
	'-e inject=linkat:error=EMLINK:when=1' .1.in:01.in ""
onefile 'a directory: moved by the last resort' '' .1.in:directory "" directory

# Faults partway through a run, then a second run to finish the job:
#   name | faults in the first run | listing after it | faults in the rerun
partway() {
	fixture "$(pairs 1 3)"
	# The shell says "Killed" of a run that a drill ends with SIGKILL: that
	# is the drill, not a failure, and goes with the run's own messages.
	# shellcheck disable=SC2086
	{ st '3\n' $2; } 2>>"$d.err.sh"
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

# Another process takes the new name just before the call that renames:
# it must still not be replaced. The run is stopped at the call before
# it: the count's read, the refused renameat2 before a link, the refused
# link before the last resort's check.
#   name | faults | the call stopped at | resort
race() {
	fixture "$(pairs 1 1)"
	resort=$4
	prep '1\n'
	# shellcheck disable=SC2086
	go $2 -e inject=$3:signal=SIGSTOP &
	pid=$!
	resort=0
	meanwhile '(set -C && echo other >"$d/.1.in") 2>/dev/null'
	if ! grep -q 'stopped by SIGSTOP' "$trace"; then
		bad "$1" "never stopped: not the way drilled"
	else
		same "$1" "$(echo 01.in | kept; echo .1.in:other; moved 1 1 | grep -v :01.in)" &&
			ok "$1: the new name is not replaced"
	fi
}
also='read'
race 'name taken before renameat2' '' "read:when=${k:-1}" 0
also=
race 'name taken before the fallback' '' renameat2:error=EINVAL 0
race 'name taken before the last resort' '-e inject=link,linkat:error=EPERM' \
	renameat2:error=EINVAL 1

# What must hold for the whole run is set once, not at every message:
# 2,000 failures, and a few signal dispositions set, not one a message.
# (A sanitizer's runtime sets some of its own.)
fixture ""
also=rt_sigaction
st '1000\n'
also=
calls=$(grep -cE '^[0-9]+ +rt_sigaction\(' "$trace")
if [ "$(wc -l <"$d.err")" -ne 2000 ]; then
	bad "signals set once" "$(wc -l <"$d.err") messages, want 2000"
elif [ "$calls" -gt 20 ]; then
	bad "signals set once" "$calls calls set a signal's disposition"
else
	ok "signals set once: $calls calls for 2000 messages"
fi

# Two runs in one directory. The first is stopped just after its link of
# 01.ans; meanwhile the second finds the move half done and finishes it.
# The first's own unlink then finds the old name gone: its move is done,
# and it must not say otherwise.
fixture "$(pairs 1 1)"
prep '1\n'
go -e inject=renameat2:error=EINVAL -e inject=linkat:signal=SIGSTOP:when=2 &
pid=$!
meanwhile '(cd "$d" && echo 1 | timeout -k 2 $limit "$prog") 2>"$d.err2"'
if ! same "two runs" "$(moved 1 1)"; then
	:
elif [ -s "$d.err" ]; then
	bad "two runs" "the first said: $(cat "$d.err")"
elif [ "$(cat "$d.err2")" != "ren: cannot rename '01.in' to '.1.in': No such file or directory" ]; then
	bad "two runs" "the second said: $(cat "$d.err2")"
else
	ok "two runs: the one whose move another finished says nothing"
fi

# On a real FUSE filesystem that refuses renameat2's flag: bindfs. The
# fixture made through the mount, and beneath the daemon, as a user's
# files are.
# bind [OPTION...] FOLDER POINT: FOLDER mounted at POINT with bindfs,
# whose default lets other users in (allow_other). A user may ask that
# only where /etc/fuse.conf says user_allow_other, and the drills that
# need other users to reach a mount run as root: a user mounts for
# itself alone. A mount refused is a skip that names why.
bind() {
	if [ "$(id -u)" != 0 ]; then set -- --no-allow-other "$@"; fi
	for at; do :; done
	mkdir -p "$at" || exit 1
	bindfs "$@" >"$at.mount" 2>&1 ||
		skip "bindfs cannot mount here: $(tr '\n' ' ' <"$at.mount")"
}
mkdir "$root/under" && bind "$root/under" "$root/mnt"
#   name | where the fixture is made: mnt or under
onbindfs() {
	fixture "$(pairs 1 3; echo .2.out)" "$root/$2"
	d=$root/mnt/$n
	st '3\n'
	if ! grep -q 'linkat(' "$trace"; then
		bad "$1" "bindfs took renameat2's flag, so there is no fallback to drill"
	elif same "$1" "$(moved 1 3 | grep -v :02.ans; printf '%s\n' 02.ans .2.out | kept)"; then
		says "$1" "ren: cannot rename '02.ans' to '.2.out': File exists" &&
			ok "$1: renamed by link and unlink"
	fi
}
onbindfs "bindfs" mnt
onbindfs "bindfs, old files" under

# A sticky folder that is not ours (mode 1777, as /tmp), and in it a file
# of another user's that anyone may read and write, beside files of our
# own. Where a move is a link then an unlink (bindfs), fs.protected_hardlinks
# may let that file be linked, and the sticky bit then refuse to remove
# either name: it is never linked, and stays under one name. As nobody,
# in root's folder, it keeps its name, with "Operation not permitted", as
# where one call renames (the scratch folder, the control). As the root
# of a user namespace that maps root alone (unshare -Ur, as a rootless
# container), the file and the folder of a user it does not map: euid 0
# is no proof that the name may go, so it is moved by one rename, which
# is refused or done whole. Our own files are renamed.
#   name | who: nobody or userns | the folder beneath which the fixture
#   is made | the folder the run is in
sticky() {
	fixture "$(pairs 1 2)" "$3"
	chmod 1777 "$d" && chmod 666 "$d/01.ans" || exit 1
	case $2 in
	nobody)
		chown nobody:nogroup "$d/01.in" "$d/02.in" "$d/02.ans" || exit 1
		own=$prog prog=$root/nobody as='-u nobody' ;;
	userns)
		chown 4242:4242 "$d" "$d/01.ans" || exit 1
		own=$prog wrap='unshare -Ur' as= ;;
	esac
	d=$4/$n
	# shellcheck disable=SC2086 # $as is words
	st '2\n' $as
	prog=$own wrap=
	kept=$(echo 01.ans | kept; moved 1 2 | grep -v :01.ans)
	if grep -q '^[0-9]* *linkat(AT_FDCWD, "01.ans"' "$trace"; then
		bad "$1" "another's 01.ans was linked"
	elif [ "$2" = userns ] && [ "$(list "$d")" = "$(moved 1 2 | LC_ALL=C sort)" ]; then
		says "$1" "" && ok "$1: another's file renamed by one call, never linked; ours renamed"
	else
		same "$1" "$kept" &&
			says "$1" "ren: cannot rename '01.ans' to '.1.out': Operation not permitted" &&
			ok "$1: another's file under its one name, said; ours renamed"
	fi
}
if [ "$(id -u)" = 0 ]; then
	cp "$prog" "$root/nobody"
	chmod 755 "$root" "$root/nobody"
	# name | who | beneath | at
	while IFS='|' read -r name who beneath at; do
		[ -n "$name" ] || continue
		if [ "$who" = userns ] && ! unshare -Ur true 2>/dev/null; then
			if [ -n "${CI-}" ]; then n=$((n + 1)); bad "$name" "unshare -Ur cannot make a user namespace"; fi
			continue
		fi
		sticky "$name" "$who" "$root/$beneath" "$root/$at"
	done <<-END
		a sticky folder, as nobody, on bindfs|nobody|under|mnt
		a sticky folder, as nobody, where one call renames|nobody|.|.
		a sticky folder, as a user namespace's root, on bindfs|userns|under|mnt
		a sticky folder, as a user namespace's root, where one call renames|userns|.|.
	END
fi

# A rerun on bindfs, whose inode numbers are taken as they come, finds a
# move half done, and compares the bytes too. It is stopped once it has
# opened 01.in, and .1.in is replaced by a FIFO: the open must not wait
# for a writer, and a FIFO is not the file. Both names stay.
fixture "$(pairs 1 1)" "$root/mnt"
ln "$d/01.in" "$d/.1.in"
mkfifo "$d.fifo"
also=openat
prep '1\n'
go -P 01.in -P .1.in -e inject=openat:signal=SIGSTOP:when=1 2>/dev/null &
pid=$!
meanwhile 'mv -f "$d.fifo" "$d/.1.in"'
also=
sed -i '/^strace: Requested path/d' "$d.err"
if ! grep -q 'openat(AT_FDCWD, "\.1\.in"' "$trace"; then
	bad "a FIFO swapped in" "no open of .1.in: not the way drilled"
else
	same "a FIFO swapped in" "$(echo 01.in | kept; echo .1.in:other; moved 1 1 | grep -v :01.in)" &&
		says "a FIFO swapped in" "ren: cannot rename '01.in' to '.1.in': File exists" &&
		ok "a FIFO swapped in before the open: not waited on, not taken for the file"
fi

# A rerun that finishes a half-done move removes the old name only while
# both names are what it proved them to be. Another program saves a file
# the usual safe way (a new file renamed over the name, as editors, sed
# -i and rsync do), or rewrites it in place, while the rerun looks: the
# rerun is stopped where it looks longest. On ext4, where the lstats are
# the proof, that would be a listing of the directory, here of 2,000
# other names, which a rerun must not make for names that no
# case-insensitive volume could take for one; on bindfs, where the bytes
# are compared, once both have been read to the end. What the other
# program wrote stays, and so does the file it replaced; the rerun says
# "File exists" where it kept both.
#   name | where | the call stopped at | the other program's deed | listing after | what is said
saved() {
	fixture "$(pairs 1 1)" "$2"
	[ "$2" != "$root" ] || for i in $(seq 2 1000); do : >"$d/x$i.in" && : >"$d/x$i.ans"; done
	ln "$d/01.in" "$d/.1.in"
	also=openat,read,getdents64
	prep '1\n'
	go -P 01.in -P .1.in -P . -e inject="$3":signal=SIGSTOP 2>/dev/null &
	pid=$!
	meanwhile "$4"
	also=
	sed -i -e '/^strace: Requested path/d' "$d.err"
	rm -f "$d"/x*
	if grep -q 'getdents64(' "$trace"; then
		bad "$1" "the directory was listed"
	elif [ "$2" != "$root" ] && ! grep -q 'stopped by SIGSTOP' "$trace"; then
		bad "$1" "not stopped once the bytes were read: not the way drilled"
	else
		same "$1" "$5
$(moved 1 1 | grep -v :01.in)" && says "$1" "${6-}" && ok "$1"
	fi
}
save='echo saved >"$d/new" && mv -f "$d/new"'
kept="ren: cannot rename '01.in' to '.1.in': File exists"
saved 'ext4: a save over the old name while a rerun looks' "$root" getdents64:when=1 "$save \"\$d/01.in\"" \
	"$(printf '%s\n' 01.in:saved .1.in:01.in)"
saved 'bindfs: a save over the old name while the bytes are compared' "$root/mnt" read:when=4 \
	"$save \"\$d/01.in\"" "$(printf '%s\n' 01.in:saved .1.in:01.in)" "$kept"
saved 'bindfs: a save over the new name while the bytes are compared' "$root/mnt" read:when=4 \
	"$save \"\$d/.1.in\"" "$(printf '%s\n' 01.in:01.in .1.in:saved)" "$kept"
saved 'bindfs: a rewrite of the old name, same size, while the bytes are compared' "$root/mnt" read:when=4 \
	'printf "10.in\n" 1<>"$d/01.in"' "$(printf '%s\n' 01.in:10.in .1.in:10.in)" "$kept"

# The link is made, and the old name cannot be removed; before the link
# is taken back, another program replaces the new name with a file of its
# own, or removes it. A file that is not provably the link just made is
# not ours to take back: it stays, and so does the old name, whose file
# was never moved. Either way the refusal was the filesystem's, and
# 01.ans is not linked after it, but renamed by the last resort.
#   name | what the other program does | the listing after | what is said
undone() {
	fixture "$(pairs 1 1)"
	resort=1
	prep '1\n'
	go -e inject=renameat2:error=EINVAL -e inject=linkat:signal=SIGSTOP:when=1 \
		-e inject=unlinkat:error=EPERM:when=1 &
	pid=$!
	resort=0
	meanwhile "$2"
	if [ "$(grep -c '^[0-9]* *linkat(' "$trace")" -ne 1 ]; then
		bad "$1" "01.ans was linked after the filesystem refused a removal"
	else
		same "$1" "$3
$(moved 1 1 | grep -v :01.in)" && says "$1" "$4" && ok "$1"
	fi
}
undone "a new name replaced before the undo: another program's file is not taken back" \
	'echo other >"$d/new" && mv -f "$d/new" "$d/.1.in"' "$(printf '%s\n' 01.in:01.in .1.in:other)" \
	"ren: cannot rename '01.in' to '.1.in': left under both names: Operation not permitted"
undone "a new name removed before the undo: the file keeps its old name" \
	'rm "$d/.1.in"' 01.in:01.in "ren: cannot rename '01.in' to '.1.in': Operation not permitted"

# A directory put at the old name between the link and the unlink: the
# unlink fails (EISDIR), the file is under its new name alone, and the
# message says so. No later file takes the last resort for it.
fixture "$(pairs 1 2)"
prep '2\n'
go -e inject=renameat2:error=EINVAL -e inject=linkat:signal=SIGSTOP:when=1 &
pid=$!
meanwhile 'mv "$d/01.in" "$d/01.in.away" && mkdir "$d/01.in"'
if grep -q ' renameat(' "$trace"; then
	bad "a directory at the old name" "a later file took the last resort"
else
	same "a directory at the old name" "$(printf '%s\n' 01.in:directory 01.in.away:01.in; moved 1 2)" &&
		says "a directory at the old name" \
			"ren: renamed '01.in' to '.1.in', but another program has put a directory at '01.in' since: Is a directory" &&
		ok "a directory at the old name: the file under its new name, said; the rest linked"
fi

# Two names whose lstats show one inode are one file only where they
# agree on all else that one inode cannot disagree with itself on. The
# shim makes .1.in, another file with a second link, show 01.in's inode
# and everything else of 01.in's but one field. On ext4, whose inode
# numbers are trusted, that one field is all that can keep 01.in; where
# no field differs, the rerun cannot tell, and takes .1.in for 01.in's
# other name, which shows that the shim took.
#   field that differs
collision() {
	fixture "$(pairs 1 1)"
	echo other >"$d/.1.in"
	ln "$d/.1.in" "$d/keep"
	(cd "$d" && printf '1\n' | RENPAIRS_LIKE=".1.in 01.in $1" LD_PRELOAD=$like \
		timeout -k 2 $limit "$prog") >"$d.out" 2>"$d.err"
	rest=$(printf '%s\n' .1.in:other keep:other; moved 1 1 | grep -v :01.in)
	if [ "$1" = none ]; then
		same "a collision that nothing tells apart" "$rest" &&
			ok "a collision that nothing tells apart: taken for one file, as the shim makes it"
	else
		same "a collision, $1 differs" "$(echo 01.in | kept; echo "$rest")" &&
			says "a collision, $1 differs" "$kept" && ok "a collision, $1 differs: both kept"
	fi
}
for field in none mode uid gid size mtime mtime_ns ctime ctime_ns; do
	collision $field
done

# Where inode numbers are not trusted, two symbolic links of one inode
# number are one only where they point to the same place. On bindfs the
# shim makes .1.in, with a second link, show 01.in's inode; 01.in points
# to "ab", and .1.in to "ab" or to "abc", which differs only past its
# end.
#   .1.in's target | what stays of 01.in | what is said | what it shows
symlinks() {
	fixture "$(pairs 1 1 | grep -vx 01.in)" "$root/mnt"
	ln -s ab "$d/01.in" && ln -s "$1" "$d/.1.in" && ln -P "$d/.1.in" "$d/keep"
	(cd "$d" && printf '1\n' | RENPAIRS_LIKE=".1.in 01.in none" LD_PRELOAD=$like \
		timeout -k 2 $limit "$prog") >"$d.out" 2>"$d.err"
	same "symbolic links to ab and $1" "$2
$(printf '%s\n' .1.in:symlink keep:symlink; moved 1 1 | grep -v :01.in)" &&
		[ "$(readlink "$d/.1.in")" = "$1" ] && says "symbolic links to ab and $1" "$3" &&
		ok "symbolic links to ab and $1: $4"
}
symlinks ab '' '' 'one place: taken for one'
symlinks abc 01.in:symlink "$kept" 'two places: both kept'
symlinks cd 01.in:symlink "$kept" 'two places, of one length: both kept'

# A read that fails is no end of the file: where the shim makes .1.in,
# another file with a second link, show 01.in's inode on bindfs, and
# every read of either fails (EIO), the two are not taken for one.
fixture "$(pairs 1 1)" "$root/mnt"
echo other >"$d/.1.in" && ln "$d/.1.in" "$d/keep"
(cd "$d" && printf '1\n' | timeout -k 2 $limit strace -qq -o "$d.trace" \
	-E RENPAIRS_LIKE=".1.in 01.in none" -E LD_PRELOAD="$like" -P 01.in -P .1.in \
	-e trace=read -e inject=read:error=EIO "$prog") >"$d.out" 2>"$d.err"
sed -i -e '/^strace: Requested path/d' "$d.err"
if [ "$(grep -c 'EIO.*INJECTED' "$d.trace")" -lt 2 ]; then
	bad "reads that fail" "not both names' reads failed: not the way drilled"
else
	same "reads that fail" "$(printf '%s\n' 01.in:01.in .1.in:other keep:other; moved 1 1 | grep -v :01.in)" &&
		says "reads that fail" "$kept" && ok "reads that fail: no end of the file, both kept"
fi

# A folder that lets links be made but no name removed: bindfs
# --delete-deny, and bindfs over a folder made append-only (chattr +a),
# which refuses renames too. The first link is made, and neither its old
# name nor the new one can be removed: both stay, and that is said. No
# file after it is linked: the last resort renames each where renaming
# is allowed, and where it is not, each stays at its old name alone,
# with a message of its own. No message speaks of another program, as
# none ran. Each with a fixture made through the mount a moment before,
# and with one made beneath the daemon, as a user's files are: FUSE then
# shows the old name as it was before the link, and the lstats of the
# two names disagree.
#   name | the mount: dd (--delete-deny) or ap (append-only) | where the
#   fixture is made: through the mount, or beneath the daemon
denied() {
	case $3 in
	mount) fixture "$(pairs 1 3)" "$root/$2" ;;
	beneath) fixture "$(pairs 1 3)" "$root/$2.under" && d=$root/$2/$n ;;
	esac
	[ "$2" != ap ] || chattr +a "$root/ap.under/$n" || { bad "$1" "chattr +a refused"; return; }
	resort=1
	st '3\n'
	resort=0
	[ "$2" != ap ] || chattr -a "$root/ap.under/$n"
	both=$(printf '%s\n' 01.in:01.in .1.in:01.in)
	left="ren: cannot rename '01.in' to '.1.in': left under both names: Operation not permitted"
	if [ "$(grep -c '^[0-9]* *linkat(' "$trace")" -ne 1 ]; then
		bad "$1" "$(grep -c '^[0-9]* *linkat(' "$trace") links made, want 1"
	elif [ "$2" = dd ]; then
		same "$1" "$both
$(moved 1 3 | grep -v :01.in)" && says "$1" "$left" &&
			ok "$1: the first file under both names, said; the rest renamed"
	else
		same "$1" "$both
$(pairs 1 3 | grep -vx 01.in | kept)" &&
			says "$1" "$left
$(moved 1 3 | grep -v :01.in | sed "s/^\(.*\):\(.*\)$/ren: cannot rename '\2' to '\1': Operation not permitted/")" &&
			ok "$1: the first file under both names, the rest under their old names, each said"
	fi
}
mkdir "$root/dd.under" && bind --delete-deny "$root/dd.under" "$root/dd"
denied "bindfs --delete-deny" dd mount
denied "bindfs --delete-deny, old files" dd beneath
if [ "$(id -u)" = 0 ]; then
	mkdir "$root/ap.under" && bind "$root/ap.under" "$root/ap"
	denied "bindfs over an append-only folder" ap mount
	denied "bindfs over an append-only folder, old files" ap beneath
fi

# A signal between the link and the unlink, on bindfs, where every
# rename takes both: the run is stopped right after the link of 01.in,
# the signal is sent, and the run goes on. The move must be whole before
# the run ends, by that signal: one name, not two, and 01.ans not
# reached. Every signal whose default ends a process waits so, but
# SIGKILL; the faults that the program's own instructions raise wait too
# when they are sent from outside, as here. All run at once, each in a
# directory of its own. A job started with & has SIGINT and SIGQUIT
# ignored, and so would renpairs: perl gives every signal back its
# default first. No core is dumped.
# shellcheck disable=SC3045 # dash and bash both take -c
ulimit -c 0
# The number of signal $1, as perl knows it: the shell may not.
signum() {
	perl -MConfig -e '@n{split " ", $Config{sig_name}} = split " ", $Config{sig_num}; print $n{$ARGV[0]}' "$1"
}
# sigrun NAME INJECTED [WHEN]: start renpairs on 01 in $root/mnt/NAME,
# with the signal INJECTED by strace when the link of 01.in (or the
# WHENth link) returns.
sigrun() {
	fixture "$(pairs 1 1)" "$root/mnt"
	mv "$d" "$root/mnt/$1"
	printf '1\n' >"$root/mnt/$1.in"
	(cd "$root/mnt/$1" && perl -e '$SIG{$_} = "DEFAULT" for keys %SIG; exec @ARGV or die' \
		timeout -k 2 $limit strace -f -qq -o "$root/mnt/$1.trace" -e trace=linkat,unlinkat \
		-e inject=linkat:signal="$2":when="${3:-1}" "$prog" <"$root/mnt/$1.in" \
		>"$root/mnt/$1.out" 2>"$root/mnt/$1.err"
	echo $? >"$root/mnt/$1.rc") &
}
sigs='INT TERM HUP QUIT ABRT USR1 USR2 PIPE ALRM XCPU XFSZ VTALRM PROF IO PWR STKFLT RTMIN RTMAX
SEGV BUS FPE ILL TRAP SYS'
# stopped TRACE: once the run tracing to TRACE has stopped at the
# SIGSTOP that strace injects, or a run's bound has passed, its pid, if
# it stopped.
stopped() {
	i=0
	until grep -q 'stopped by SIGSTOP' "$1" 2>/dev/null || [ $i -ge $((limit * 10)) ]; do
		sleep 0.1
		i=$((i + 1))
	done
	sed -n 's/^\([0-9][0-9]*\) *--- stopped by SIGSTOP ---$/\1/p' "$1"
}
for sig in $sigs; do sigrun "$sig" SIGSTOP; done
for sig in $sigs; do
	stopped=$(stopped "$root/mnt/$sig.trace")
	[ -n "$stopped" ] && perl -e 'kill $ARGV[0], $ARGV[1]' "$(signum "$sig")" "$stopped" &&
		kill -CONT "$stopped"
done
wait
for sig in $sigs; do
	d=$root/mnt/$sig
	rc=$(cat "$d.rc")
	if ! grep -q 'stopped by SIGSTOP' "$d.trace"; then
		bad "SIG$sig between link and unlink" "not stopped after the link: not the way drilled"
	elif ! sed -n '/ linkat(/,/ unlinkat(/p' "$d.trace" | grep -v -e SIGSTOP -e SIGCONT | grep -q -e '--- SIG'; then
		bad "SIG$sig between link and unlink" "SIG$sig did not come between them"
	elif [ "$rc" -ne $((128 + $(signum "$sig"))) ]; then
		bad "SIG$sig between link and unlink" "exit status $rc, not the signal's"
	else
		same "SIG$sig between link and unlink" "$(moved 1 1 | grep -v :01.ans; echo 01.ans | kept)" &&
			ok "SIG$sig between link and unlink: the move is whole, then the run ends by it"
	fi
done

# The same in the run's last move, after which no move begins that could
# let the held signal go: SIGINT at the link of 01.ans. And a fault
# signal sent another way than kill: SIGSEGV by tgkill (SI_TKILL), which
# is sent all the same, and so is held too.
#   name | what it is | the link it comes at | the signal | how perl sends
#   it to pid $ARGV[0]
late() {
	name=$1 label=$2
	shift 2
	set -- "$name" "$@"
	sigrun "$1" SIGSTOP "$2"
	stopped=$(stopped "$root/mnt/$1.trace")
	[ -n "$stopped" ] && perl -e "$4" "$stopped" && kill -CONT "$stopped"
	wait
	d=$root/mnt/$1
	rc=$(cat "$d.rc")
	if ! grep -q 'stopped by SIGSTOP' "$d.trace"; then
		bad "$label" "not stopped after the link: not the way drilled"
	elif [ "$rc" -ne $((128 + $(signum "$3"))) ]; then
		bad "$label" "exit status $rc, not SIG$3's"
	else
		want=$(moved 1 1)
		[ "$2" = 2 ] || want=$(moved 1 1 | grep -v :01.ans; echo 01.ans | kept)
		same "$label" "$want" && ok "$label: the move is whole, then the run ends by it"
	fi
}
late intlast 'SIGINT in the last move' 2 INT 'kill "INT", $ARGV[0] or die'
late tgkill 'SIGSEGV sent by tgkill' 1 SEGV \
	'require "syscall.ph"; my $p = $ARGV[0] + 0; syscall(&SYS_tgkill(), $p, $p, 11) == 0 or die'

# A fault that the kernel raises, not one sent, is the program's own and
# cannot wait: it ends the run at once, as a crash does, and leaves the
# file under both names for a rerun. strace's SIGSEGV comes from the
# kernel (SI_KERNEL).
sigrun fault SIGSEGV
wait
d=$root/mnt/fault
rc=$(cat "$d.rc")
if ! grep -q 'SIGSEGV {si_signo=SIGSEGV, si_code=SI_KERNEL' "$d.trace"; then
	bad "a fault of the program's own" "no SIGSEGV from the kernel: not the way drilled"
elif [ "$rc" -ne 139 ] || grep -q 'unlinkat(' "$d.trace"; then
	bad "a fault of the program's own" "exit status $rc, and: $(grep -c 'unlinkat(' "$d.trace") unlinks after it"
else
	same "a fault of the program's own" "$(printf '%s\n' 01.in:01.in .1.in:01.in 01.ans:01.ans)" &&
		ok "a fault of the program's own: not held, the run ends at once"
fi

# Outside a move a signal acts at once, even while the run is stuck
# writing a message that nobody reads: here a FIFO that is held open and
# never read fills up, after the first rename has set the handlers.
fixture "$(pairs 1 1)" "$root/mnt"
mkfifo "$d.fifo"
exec 7<>"$d.fifo"
printf '3000\n' >"$d.in"
(cd "$d" && exec perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' \
	timeout -k 2 $limit "$prog" <"$d.in" 2>"$d.fifo") &
pid=$!
sleep 1
kill -INT "$(pgrep -P $pid)" 2>/dev/null
t0=$(date +%s)
wait $pid
rc=$?
exec 7>&-
if [ $rc -ne 130 ]; then
	bad "SIGINT while a message waits" "exit status $rc after $(($(date +%s) - t0)) s, want 130"
else
	ok "SIGINT while a message waits: the run ends by it"
fi

# A signal that the run was started with ignored (nohup) stays ignored,
# even while a move is under way: the run goes on to its end.
fixture "$(pairs 1 2)" "$root/mnt"
# timeout gives its child every signal that it handles back its default,
# so the signal is ignored after it.
prep '2\n'
inner='perl -e $SIG{HUP}="IGNORE";exec(@ARGV)||die'
go -e inject=linkat:signal=SIGSTOP:when=1 &
pid=$!
inner=
meanwhile 'kill -HUP "$stopped"'
rc=$?
if ! grep -q -e '--- SIGHUP' "$trace"; then
	bad "SIGHUP ignored" "no SIGHUP came: not the way drilled"
elif [ $rc -ne 0 ]; then
	bad "SIGHUP ignored" "exit status $rc"
else
	same "SIGHUP ignored" "$(moved 1 2)" && ok "SIGHUP ignored at the start: still ignored"
fi

# Signals are held only while a move is under way, and a link that was
# refused ends it: with links refused, SIGINT after a later plain rename
# ends the run there.
fixture "$(pairs 1 3)"
resort=1
prep '3\n'
wrap='perl -e $SIG{INT}="DEFAULT";exec(@ARGV)||die'
go -e inject=renameat2:error=EINVAL -e inject=linkat:error=EPERM \
	-e inject=renameat:signal=SIGSTOP:when=2 &
pid=$!
wrap='' resort=0
meanwhile 'kill -INT "$stopped"'
rc=$?
if [ $rc -ne 130 ]; then
	bad "SIGINT after a refused link" "exit status $rc, want 130"
else
	same "SIGINT after a refused link" "$(moved 1 1; pairs 2 3 | kept)" &&
		ok "SIGINT after a refused link: not held, the run ends"
fi

# A rerun over thousands of half-done moves costs the same calls for
# each, and none of them lists the directory: 1,000, 2,000 and 4,000
# pairs, all half done, and what each thousand more costs. The calls
# counted are those on names, and listings: the reads of the table of
# mounts, once a run, vary with the mounts of other tests meanwhile.
#   pairs: the calls that a rerun over that many makes, in $calls
rerun() {
	fixture ""
	halfway "$d" 1 "$1"
	(cd "$d" && echo "$1" | timeout -k 2 60 strace -f -c -o "$d.calls" \
		-e trace=%file,getdents,getdents64 "$prog") 2>"$d.err"
	same "a rerun over $1 half-done pairs" "$(moved 1 "$1")"
	if grep -q getdents "$d.calls"; then
		bad "a rerun over $1 half-done pairs" "it listed the directory"
	fi
	calls=$(awk '$NF != "total" && $4 ~ /^[0-9]+$/ { n += $4 } END { print n }' "$d.calls")
}
rerun 1000
one=$calls
rerun 2000
two=$calls
rerun 4000
four=$calls
n=$((n + 1))
if [ $((four - two)) -ne $((2 * (two - one))) ]; then
	bad "reruns over half-done pairs" "$one calls for 1,000 pairs, $two for 2,000, $four for 4,000"
else
	ok "reruns over half-done pairs: $(((two - one) / 2000)) calls a move, from 1,000 to 4,000 pairs"
fi

# No run where renameat2 or a link could do the work called rename or
# renameat: both replace a taken name.
n=$((n + 1))
set -- "$root"/*.trace.*
plain=$(cat "$@" | grep -cE '^[0-9]+ +(rename|renameat)\(')
if [ "$plain" -eq 0 ]; then
	ok "no rename or renameat in $# traced runs"
else
	bad "plain renames" "$plain calls to rename or renameat"
fi

tally
