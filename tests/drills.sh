#!/bin/sh
# Fault drills: faults injected into the real renpairs with strace, and
# after each one the whole listing, every file's content and the messages
# checked. The promise is that no file is ever lost or overwritten,
# whatever fails, and that every free name is still renamed.
#
#   drills.sh RENPAIRS RAW
#
# RAW is renpairs built to make the renameat2 system call itself, as it
# is where the C library has no wrapper: only there does the kernel's
# ENOSYS reach it, as glibc's wrapper answers EINVAL in its place.
#
# Exits 77, reported as skipped, where strace or bindfs is missing (in CI
# that is a failure).
set -u
prog=$1 raw=$2
. "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || skip "no strace"
if [ ! -c /dev/fuse ] || ! command -v bindfs >/dev/null; then
	skip "no bindfs (needs /dev/fuse and bindfs)"
fi

# LeakSanitizer cannot run under ptrace, in a sanitizer build.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS

scratch drills
runs=0
# Each run is bounded, so that a hang fails its drill and names it. strace
# hands the timeout's SIGTERM on to renpairs, and one that still goes on is
# killed 2 s later.
limit=10

# st INPUT STRACE-OPTIONS...: run renpairs in $d under strace with the
# given faults, tracing every call that renames, links or unlinks, and
# those named in $also, to $d.trace.N (a fault takes only on a call that
# is traced), under $wrap where that is set; a run that is meant to reach the last resort, a plain
# rename, sets resort=1 and traces to $d.resort.N instead. Its exit
# status is renpairs'.
resort=0 also='' wrap=''
st() {
	input=$1
	shift
	runs=$((runs + 1))
	trace=$d.trace.$runs
	[ "$resort" = 0 ] || trace=$d.resort.$runs
	printf '%b' "$input" >"$d.in"
	# shellcheck disable=SC2086 # $wrap is words
	(cd "$d" && exec $wrap timeout -k 2 $limit strace -f -qq -o "$trace" \
		-e trace=rename,renameat,renameat2,link,linkat,unlink,unlinkat${also:+,$also} \
		"$@" "$prog" <"$d.in" >"$d.out" 2>"$d.err")
	rc=$?
	[ $rc -ne 124 ] || bad "run $runs, in $d" "still running after $limit s"
	return $rc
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

# The old name cannot be removed after the new link was made. The link
# is taken back, and the file keeps its old name alone. Where that is
# refused too, both names stay and the message says so, and the files
# after it are not linked again but take the last resort.
#   name | faults | 01.in's names after | what is said | links made | resort
unlinkfail() {
	fixture "$(pairs 1 2)"
	resort=$6
	# shellcheck disable=SC2086
	st '2\n' -e inject=renameat2:error=EINVAL $2
	resort=0
	links=$(grep -c '^[0-9]* *linkat(' "$trace")
	if [ "$links" -ne "$5" ]; then
		bad "$1" "$links links made, want $5"
	else
		same "$1" "$3
$(moved 1 2 | grep -v :01.in)" && says "$1" "$4" && ok "$1"
	fi
}
unlinkfail 'unlink refused after the link: the link taken back' \
	'-e inject=unlinkat:error=EPERM:when=1' 01.in:01.in \
	"ren: cannot rename '01.in' to '.1.in': Operation not permitted" 4 0
unlinkfail 'unlink and its undo refused: both names, said, no more links' \
	'-e inject=unlinkat:error=EPERM' "$(printf '%s\n' 01.in:01.in .1.in:01.in)" \
	"ren: cannot rename '01.in' to '.1.in': left under both names: Operation not permitted" 1 1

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

# Another process takes the new name while the rename is under way: the
# call that would rename is held up, the name is taken meanwhile, and it
# must still not be replaced. In the first two every call that could
# rename is held, so that a plain rename in its place would show; in the
# last resort the refused renameat2 is held, before the check.
#   name | faults | calls held | resort
race() {
	fixture "$(pairs 1 1)"
	resort=$4
	# shellcheck disable=SC2086
	st '1\n' $2 -e inject=$3:delay_enter=1500000:when=1 2>/dev/null &
	pid=$!
	resort=0
	sleep 0.5
	(set -C && echo other >"$d/.1.in") 2>/dev/null
	wait $pid
	same "$1" "$(echo 01.in | kept; echo .1.in:other; moved 1 1 | grep -v :01.in)" &&
		ok "$1: the new name is not replaced"
}
race 'name taken during renameat2' '' rename,renameat,renameat2 0
race 'name taken during the fallback' '-e inject=renameat2:error=EINVAL' \
	rename,renameat,link,linkat 0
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

# Two runs in one directory. The first is held just after its link of
# 01.ans; meanwhile the second finds the move half done and finishes it.
# The first's own unlink then finds the old name gone: its move is done,
# and it must not say otherwise.
fixture "$(pairs 1 1)"
st '1\n' -e inject=renameat2:error=EINVAL \
	-e inject=linkat:delay_exit=2000000:when=2 &
pid=$!
# The link is made before the call is held: once it shows, run two.
wait_for "$d/.1.out"
(cd "$d" && echo 1 | timeout -k 2 $limit "$prog") 2>"$d.err2"
wait $pid
if ! same "two runs" "$(moved 1 1)"; then
	:
elif [ -s "$d.err" ]; then
	bad "two runs" "the first said: $(cat "$d.err")"
elif [ "$(cat "$d.err2")" != "ren: cannot rename '01.in' to '.1.in': No such file or directory" ]; then
	bad "two runs" "the second said: $(cat "$d.err2")"
else
	ok "two runs: the one whose move another finished says nothing"
fi

# On a real FUSE filesystem that refuses renameat2's flag: bindfs.
mkdir "$root/under" "$root/mnt" && bindfs "$root/under" "$root/mnt" || exit 1
n=$((n + 1))
d=$root/mnt
for f in $(pairs 1 3) .2.out; do echo "$f" >"$d/$f"; done
st '3\n'
if ! grep -q 'linkat(' "$trace"; then
	bad "bindfs" "bindfs took renameat2's flag, so there is no fallback to drill"
elif same "bindfs" "$(moved 1 3 | grep -v :02.ans; printf '%s\n' 02.ans .2.out | kept)"; then
	ok "bindfs: renamed by link and unlink"
fi

# A rerun on bindfs, whose inode numbers are taken as they come, finds a
# move half done, and compares the bytes too. While it opens .1.in, that
# name is replaced by a FIFO: the open must not wait for a writer, and a
# FIFO is not the file. Both names stay.
fixture "$(pairs 1 1)" "$root/mnt"
ln "$d/01.in" "$d/.1.in"
mkfifo "$d.fifo"
also=openat
st '1\n' -P .1.in -e inject=openat:delay_enter=1000000:when=1 2>/dev/null &
pid=$!
sleep 0.5
mv -f "$d.fifo" "$d/.1.in"
wait $pid
# st ran in a subshell of its own.
runs=$((runs + 1))
trace=$d.trace.$runs
also=
sed -i '/^strace: Requested path/d' "$d.err"
if ! grep -q '^[0-9]* *openat(AT_FDCWD, "\.1\.in"' "$trace"; then
	bad "a FIFO swapped in" "no open of .1.in: not the way drilled"
else
	same "a FIFO swapped in" "$(echo 01.in | kept; echo .1.in:other; moved 1 1 | grep -v :01.in)" &&
		says "a FIFO swapped in" "ren: cannot rename '01.in' to '.1.in': File exists" &&
		ok "a FIFO swapped in before the open: not waited on, not taken for the file"
fi

# A copy at the new name is another file, whose bytes are not enough: the
# old name must stay, with what is written to it while the run looks. A
# listing of the directory, which a rerun makes only for names of one
# inode, is held; meanwhile a line is appended to 01.in.
fixture "$(pairs 1 1)" "$root/mnt"
cp -p "$d/01.in" "$d/.1.in"
also=getdents64
st '1\n' -e inject=getdents64:delay_enter=1000000 &
pid=$!
sleep 0.5
echo more >>"$d/01.in"
wait $pid
also=
same "a write while a copy is looked at" "$(printf '%s\n' 01.in:01.in 01.in:more .1.in:01.in; moved 1 1 | grep -v :01.in)" &&
	says "a write while a copy is looked at" "ren: cannot rename '01.in' to '.1.in': File exists" &&
	ok "a write while a copy is looked at: both kept, and the write"

# bindfs --delete-deny makes links but never removes a name. The first
# link is made, and neither its old name nor the new one can be removed:
# both stay, and that is said. No file after it is linked; the last
# resort renames them, as renaming is allowed.
mkdir "$root/dd.under" "$root/dd" && bindfs --delete-deny "$root/dd.under" "$root/dd" || exit 1
fixture "$(pairs 1 2)" "$root/dd"
resort=1
st '2\n'
resort=0
same "bindfs --delete-deny" "$(echo 01.in:01.in .1.in:01.in | tr ' ' '\n'; moved 1 2 | grep -v :01.in)" &&
	says "bindfs --delete-deny" "ren: cannot rename '01.in' to '.1.in': left under both names: Operation not permitted" &&
	ok "bindfs --delete-deny: the first file under both names, said; the rest renamed"

# A signal between the link and the unlink, on bindfs, where every
# rename takes both: the link of 01.in is held at its exit while the
# signal comes. The move must be whole before the run ends, by that
# signal: one name, not two, and 01.ans not reached. Every signal whose
# default ends a process waits so, but SIGKILL and the faults of the
# program's own. All run at once, each in a directory of its own. A job
# started with & has SIGINT and SIGQUIT ignored, and so would renpairs:
# perl gives every signal back its default first. No core is dumped.
# shellcheck disable=SC3045 # dash and bash both take -c
ulimit -c 0
# The number of signal $1, as perl knows it: the shell may not.
signum() {
	perl -MConfig -e '@n{split " ", $Config{sig_name}} = split " ", $Config{sig_num}; print $n{$ARGV[0]}' "$1"
}
sigs='INT TERM HUP QUIT ABRT USR1 USR2 ALRM XCPU VTALRM PROF IO PWR STKFLT RTMIN RTMAX'
for sig in $sigs; do
	fixture "$(pairs 1 1)" "$root/mnt"
	mv "$d" "$root/mnt/$sig"
	printf '1\n' >"$root/mnt/$sig.in"
	(cd "$root/mnt/$sig" && perl -e '$SIG{$_} = "DEFAULT" for keys %SIG; exec @ARGV or die' \
		timeout -k 2 $limit strace -qq -o "$root/mnt/$sig.trace" -e trace=linkat,unlinkat \
		-e inject=linkat:delay_exit=1500000:when=1 "$prog" <"$root/mnt/$sig.in" \
		>"$root/mnt/$sig.out" 2>"$root/mnt/$sig.err"
	echo $? >"$root/mnt/$sig.rc") &
done
for sig in $sigs; do
	wait_for "$root/mnt/$sig/.1.in"
	perl -e 'kill $ARGV[0], $ARGV[1]' "$(signum "$sig")" \
		"$(pgrep -P "$(pgrep -f "^strace -qq -o $root/mnt/$sig.trace ")")"
done
wait
for sig in $sigs; do
	d=$root/mnt/$sig
	rc=$(cat "$d.rc")
	if ! grep -q '^linkat(' "$d.trace"; then
		bad "SIG$sig between link and unlink" "no linkat: not the way drilled"
	elif ! sed -n '/^linkat(/,/^unlinkat(/p' "$d.trace" | grep -q '^--- SIG'; then
		bad "SIG$sig between link and unlink" "SIG$sig came too late"
	elif [ "$rc" -ne $((128 + $(signum "$sig"))) ]; then
		bad "SIG$sig between link and unlink" "exit status $rc, not the signal's"
	else
		same "SIG$sig between link and unlink" "$(moved 1 1 | grep -v :01.ans; echo 01.ans | kept)" &&
			ok "SIG$sig between link and unlink: the move is whole, then the run ends by it"
	fi
done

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
printf '2\n' >"$d.in"
# timeout gives its child every signal that it handles back its default,
# so the signal is ignored after it.
# shellcheck disable=SC2016 # perl's variables, not the shell's
(cd "$d" && exec timeout -k 2 $limit perl -e '$SIG{HUP} = "IGNORE"; exec @ARGV or die' \
	strace -qq -o "$d.hup" -e trace=linkat,unlinkat \
	-e inject=linkat:delay_exit=1000000:when=1 "$prog" <"$d.in" >"$d.out" 2>"$d.err") &
pid=$!
wait_for "$d/.1.in"
kill -HUP "$(pgrep -P "$(pgrep -P $pid)")"
wait $pid
rc=$?
if ! grep -q '^--- SIGHUP' "$d.hup"; then
	bad "SIGHUP ignored" "no SIGHUP came: not the way drilled"
elif [ $rc -ne 0 ]; then
	bad "SIGHUP ignored" "exit status $rc"
else
	same "SIGHUP ignored" "$(moved 1 2)" && ok "SIGHUP ignored at the start: still ignored"
fi

# Signals are held only while a move is under way, and a link that was
# refused ends it: with links refused, SIGINT during a later plain
# rename ends the run there.
fixture "$(pairs 1 3)"
printf '3\n' >"$d.in"
(cd "$d" && exec perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' \
	timeout -k 2 $limit strace -qq -o "$d.int" -e trace=renameat,renameat2,linkat \
	-e inject=renameat2:error=EINVAL -e inject=linkat:error=EPERM \
	-e inject=renameat:delay_exit=1000000:when=2 "$prog" <"$d.in" >"$d.out" 2>"$d.err") &
pid=$!
wait_for "$d/.1.out"
kill -INT "$(pgrep -P "$(pgrep -P $pid)")"
wait $pid
rc=$?
if [ $rc -ne 130 ]; then
	bad "SIGINT after a refused link" "exit status $rc, want 130"
else
	same "SIGINT after a refused link" "$(moved 1 1; pairs 2 3 | kept)" &&
		ok "SIGINT after a refused link: not held, the run ends"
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
