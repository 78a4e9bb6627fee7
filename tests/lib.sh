# shellcheck shell=sh
# Helpers for the end-to-end scripts: a scratch root, fixtures of
# numbered pairs, the listing of a directory, and the tally.

n=0 failed=0

# Make $root, the scratch directory $TMPDIR/renpairs-$1.PID of this run,
# removed at exit. A run that was killed (by CTest's timeout, say) never
# ran its trap, so what it left is cleared first: a root whose PID is gone
# has whatever is mounted under it unmounted, and its loop devices
# detached, before it is removed.
scratch() {
	base=${TMPDIR:-/tmp}/renpairs-$1
	for old in "$base".*; do
		[ -d "$old" ] || continue
		kill -0 "${old##*.}" 2>/dev/null && continue
		release "$old"
		rm -rf "$old"
	done
	root=$base.$$
	rm -rf "$root"
	mkdir "$root" || exit 1
	trap 'release "$root"; rm -rf "$root"' EXIT
	trap 'exit 1' INT TERM
}

# Stop the servers that a test started under directory $1, each known
# by its NAME.pid in $1 or in a folder of $1, and only while its command
# line still names $1.
stop() {
	for f in "$1"/*.pid "$1"/*/*.pid; do
		[ -f "$f" ] || continue
		pid=$(cat "$f")
		if [ -n "$pid" ] && grep -qF "$1/" "/proc/$pid/cmdline" 2>/dev/null; then
			kill "$pid"
		fi
		rm -f "$f"
	done
}

# Unmount what is mounted at path $1 and under it, the deepest first,
# detach the loop devices whose image is $1 or lies under it, and stop
# its servers. A run
# that is still at work there is ended first: one whose strace was
# killed by a timeout goes on, detached, and would keep its volume busy.
release() {
	for cwd in /proc/[0-9]*/cwd; do
		case $(readlink "$cwd" 2>/dev/null) in
		"$1"/*) pid=${cwd#/proc/} && kill -9 "${pid%/cwd}" 2>/dev/null ;;
		esac
	done
	[ -r /proc/self/mounts ] || return 0
	awk -v p="$1" '$2 == p || index($2, p "/") == 1 { print $2 }' /proc/self/mounts |
		sort -r | while read -r m; do umount "$m" || umount -l "$m"; done
	if command -v losetup >/dev/null; then
		losetup -n -O NAME,BACK-FILE 2>/dev/null |
			awk -v p="$1" '$2 == p || index($2, p "/") == 1 { print $1 }' |
			while read -r dev; do losetup -d "$dev"; done
	fi
	stop "$1"
	return 0
}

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

# Pairs $2 through $3 in directory $1, each file holding its own name and
# linked at its new name too, as a run killed between every link and its
# unlink leaves them. One process makes them all, where a shell would fork
# thousands of times.
halfway() {
	perl -e 'my ($d, $a, $b) = @ARGV;
		for my $i ($a .. $b) {
			for (["in", "in"], ["ans", "out"]) {
				my $f = sprintf("%02d.%s", $i, $_->[0]);
				open(my $h, ">", "$d/$f") or die "$f: $!\n";
				print $h "$f\n";
				close($h) or die "$f: $!\n";
				link("$d/$f", "$d/.$i.$_->[1]") or die "$f: $!\n";
			}
		}' "$1" "$2" "$3"
}

# Names read on stdin, left as they were: NAME:NAME.
kept() { sed 's/.*/&:&/'; }

# Every entry of directory $1 as NAME:CONTENT, sorted. Each file starts
# out holding its own name, so this shows where each one went and that
# its content came along. A directory or a symbolic link shows as such.
list() {
	(cd "$1" &&
		find . -mindepth 1 -maxdepth 1 -type f -exec grep -H '' {} + &&
		find . -mindepth 1 -maxdepth 1 -type d -exec printf '%s:directory\n' {} + &&
		find . -mindepth 1 -maxdepth 1 -type l -exec printf '%s:symlink\n' {} + &&
		find . -mindepth 1 -maxdepth 1 ! -type f ! -type d ! -type l \
			-exec printf '%s:other\n' {} +) |
		sed 's|^\./||' | LC_ALL=C sort
}

# Make a fresh directory $d holding the names in $1, in $2 or $root.
fixture() {
	n=$((n + 1))
	d=${2:-$root}/$n
	mkdir "$d" || exit 1
	for f in $1; do echo "$f" >"$d/$f"; done
}

# Each failure our ren reported in $d.err as "OLD NEW", in order; any
# other line as it is.
failures() {
	sed "s/^ren: cannot rename '\([^']*\)' to '\([^']*\)': .*/\1 \2/" "$d.err"
}

# The messages of the last run in $d, in any order, against $2 (one a
# line).
says() {
	want=$(printf '%s\n' "$2" | sed '/^$/d' | LC_ALL=C sort)
	got=$(LC_ALL=C sort "$d.err")
	[ "$got" = "$want" ] && return 0
	bad "$1" "said: $got"
	return 1
}

# What is wrong with $d.err, our ren's messages after a run in $d: a line
# that is not one of them, or one that says a rename failed where the
# listing shows it done (the old name gone, the new one holding its file).
told() {
	list "$d" >"$d.list"
	failures | awk 'NR == FNR { has[$0] = 1; next }
		NF != 2 { print "said: " $0; next }
		(($2 ":" $1) in has) && !(($1 ":" $1) in has) {
			print "said " $1 " was not renamed, but it was"
		}' "$d.list" -
}

# Wait for path $1 to be there: while process $2 lives, where a PID is
# given, however long that takes; else, or once it is gone, up to 10 s
# more, as a hang detector.
wait_for() {
	i=0
	until [ -e "$1" ] || [ $i -ge 100 ]; do
		if [ -n "${2-}" ] && kill -0 "$2" 2>/dev/null; then i=0; else i=$((i + 1)); fi
		sleep 0.1
	done
	[ -e "$1" ]
}

# A run that makes no call on a name for this long is hung, however slow
# the machine: a rename takes a few such calls. See guard.
quiet=60

# guard TRACE COMMAND...: COMMAND, with this standard input, whose strace
# writes TRACE; stopped where it is hung: TRACE has shown no new call on a
# name (one whose first or second argument is a path) for $quiet s. One
# that keeps renaming is never stopped, however long it takes. Its
# status, or 124 where it was stopped, with TRACE's last lines in
# TRACE.hung.
guard() {
	g=$1
	shift
	rm -f "$g.hung"
	# A command in the background reads /dev/null, unless given another.
	exec 3<&0
	timeout -k 2 86400 "$@" <&3 3<&- &
	gpid=$!
	exec 3<&-
	# Neither on the volume nor holding COMMAND's files: the watcher may
	# outlive it by a look.
	(cd / && watch "$gpid" "$g") </dev/null >/dev/null 2>&1 &
	wait "$gpid"
	grc=$?
	[ ! -e "$g.hung" ] || grc=124
	return $grc
}

# watch PID TRACE: guard's watcher, which stops PID (a timeout, which
# ends what it runs) once TRACE has shown no new call on a name for
# $quiet s, and ends, at its next look, once PID has.
watch() {
	seen=-1 still=0
	while sleep 2; do
		kill -0 "$1" 2>/dev/null || return 0
		now=$(grep -c -E '^[0-9]+ +[a-z0-9_]+\((AT_FDCWD, )?"' "$2" 2>/dev/null)
		if [ "$now" != "$seen" ]; then
			seen=$now still=0
			continue
		fi
		still=$((still + 2))
		[ $still -ge $quiet ] || continue
		tail -n 4 "$2" | cut -c1-110 >"$2.hung"
		kill "$1"
		return 0
	done
}

# types UNIT KIND OS: the filesystem types of KIND on OS (linux or macos),
# one a line, as the unit test binary UNIT, built from the same
# trust.cpp, prints them: "trusted", those whose inode numbers renpairs
# trusts; "union", the unions whose branches may all be written;
# "remote", those served from elsewhere.
types() {
	"$1" --types "$2" "$3"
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
	diff "$d.want" "$d.got" | sed 's/^/    /; 20q'
	return 1
}

# A test whose tools are missing exits 77, which CTest reports as skipped;
# in CI, where everything is installed, that is a failure instead.
skip() {
	if [ -n "${CI-}" ]; then echo "FAIL: $1"; exit 1; fi
	echo "skipped: $1"
	exit 77
}

# Skip, as above, where any of the programs named is missing, naming
# every one that is.
needs() {
	missing=''
	for t; do
		command -v "$t" >/dev/null || missing="$missing${missing:+, }$t"
	done
	[ -z "$missing" ] || skip "no $missing"
}

# Skip, as above, where the matrix cannot be mounted and traced here:
# without root, /dev/fuse, strace or a loop device.
canmount() {
	[ "$(id -u)" = 0 ] || skip "mounting needs root"
	[ -c /dev/fuse ] || skip "no /dev/fuse"
	needs strace
	if ! command -v losetup >/dev/null || ! losetup -f >/dev/null 2>&1; then
		skip "no loop device"
	fi
}

# Whether this process can reach itself over TCP on 127.0.0.1: a build
# without network (unshare -n, as a distribution builds) has a loopback
# that is down.
loopback() {
	perl -MIO::Socket::INET -e '
		my $l = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0) or exit 1;
		IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $l->sockport) or exit 1;' 2>/dev/null
}

# The cross-builds are for other systems and CPUs: the flags that a
# packager's build sets for this machine's compiler and linker
# (dpkg-buildflags: CXXFLAGS, LDFLAGS and the like) are not theirs.
crossflags() {
	unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
}

# The tally, as the last line of a script; its exit status.
tally() {
	echo "$((n - failed)) passed, $failed failed"
	[ $failed -eq 0 ]
}
