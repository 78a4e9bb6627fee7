#!/bin/sh
# End-to-end scenarios: run the built program in scratch directories, the
# way a user does, and check the whole listing and every file's content
# afterwards, the exit status, and that nothing is printed to stdout.
#
#   e2e.sh [-w] COMMAND...
#
# COMMAND starts the program: the path of renpairs, or "wine renpairs.exe".
# With -w only the scenarios where Windows can differ are run, and stdout
# is not checked, as cmd prints its own messages there.
set -u
win=0
if [ "${1-}" = -w ]; then win=1; shift; fi
# Each run of the program is bounded, so that one that runs away fails
# its scenario instead of hanging the suite; the bound has room for a
# busy machine and for qemu's emulated CPUs. Under wine every command
# starts a cmd.exe, and the longest scenario takes a while.
limit=60
[ $win = 0 ] || limit=300
[ $# -ge 1 ] || { echo "usage: e2e.sh [-w] command..." >&2; exit 2; }

. "$(dirname "$0")/lib.sh"
scratch e2e
# The command, kept as a script so that the functions below can run it.
run=$root/run
{
	printf exec
	for a; do printf " '%s'" "$(printf '%s' "$a" | sed "s/'/'\\\\''/g")"; done
	printf ' "$@"\n'
} >"$run"

# sc WHERE NAME INPUT BEFORE AFTER [ARGUMENTS]
# Run the program with INPUT (printf %b escapes) on standard input in a
# directory holding BEFORE, and expect the listing AFTER and exit status
# 0. WHERE is "all", or "native" for a scenario left out under -w.
sc() {
	[ $win = 1 ] && [ "$1" != all ] && return
	fixture "$4"
	# shellcheck disable=SC2086 # the arguments are words
	(cd "$d" && printf '%b' "$3" | timeout $limit sh "$run" ${6-}) >"$d.out" 2>"$d.err"
	rc=$?
	if [ $rc -eq 124 ]; then
		bad "$2" "still running after $limit s"
	elif [ $rc -ne 0 ]; then
		bad "$2" "exit status $rc; it said: $(tail -n 5 "$d.err" "$d.out" 2>/dev/null | tr '\n' '|')"
	elif [ $win = 0 ] && [ -s "$d.out" ]; then
		bad "$2" "wrote to stdout: $(head -c 200 "$d.out")"
	elif ! same "$2" "$5"; then
		:
	elif [ $win = 0 ] && said=$(told) && [ -n "$said" ]; then
		bad "$2" "$said"
	else
		ok "$2"
	fi
}

# judge NAME STATUS LISTING: a run that exited with STATUS must have
# exited 0 and left LISTING in $d.
judge() {
	if [ "$2" -ne 0 ]; then
		bad "$1" "exit status $2"
	elif same "$1" "$3"; then
		ok "$1"
	fi
}

# Whoever reads the messages stops after the first line: the run must
# not die of SIGPIPE halfway, and every pair that is there is renamed.
# Pairs 1 to 1000 are missing, so that 2000 lines, far more than a pipe
# holds, come before the first rename.
headed() {
	fixture "$(pairs 1001 1500)"
	{
		(cd "$d" && printf '1500\n' | timeout $limit sh "$run") 2>&1 >"$d.out"
		echo $? >"$d.rc"
	} | head -n 1 >"$d.head"
	if [ "$(cat "$d.rc")" != 0 ]; then
		bad "stderr read by head -n 1" "exit status $(cat "$d.rc")"
	elif same "stderr read by head -n 1" "$(moved 1001 1500)"; then
		ok "stderr read by head -n 1"
	fi
}

# A file-size limit on the file that takes the messages: no line can be
# written there, and the run must go on without them (SIGXFSZ would end
# it at the first one).
limited() {
	fixture "$(pairs 2 3)"
	(cd "$d" && ulimit -f 0 && printf '3\n' | timeout $limit sh "$run") >"$d.out" 2>"$d.err"
	judge "stderr under ulimit -f 0" $? "$(moved 2 3)"
}

# A reader that sets O_NONBLOCK on the pipe that is our stderr, and
# starts reading late: every one of 40,000 lines must still arrive, as
# one line each.
late() {
	fixture ""
	{
		(cd "$d" && printf '20000\n' |
			exec perl -MFcntl -e 'fcntl(STDERR, F_SETFL, fcntl(STDERR, F_GETFL, 0) | O_NONBLOCK) or die "fcntl: $!\n"; exec @ARGV' \
				timeout $limit sh "$run") 2>&1 >"$d.out"
		echo $? >"$d.rc"
	} | { sleep 1; cat; } >"$d.err"
	lines=$(grep -c "^ren: cannot rename '[0-9]*\.[a-z]*' to '\.[0-9]*\.[a-z]*': No such file or directory\$" "$d.err")
	if [ "$(cat "$d.rc")" != 0 ]; then
		bad "non-blocking stderr read late" "exit status $(cat "$d.rc")"
	elif [ "$lines" -ne 40000 ] || [ "$(wc -l <"$d.err")" -ne 40000 ]; then
		bad "non-blocking stderr read late" "$lines of 40000 lines arrived whole"
	else
		ok "non-blocking stderr read late"
	fi
}

# A count that comes in pieces on a non-blocking pipe, as some launchers
# hand standard input down: the program waits for the rest, however the
# pieces fall.
#   name | what the writer does | listing after
nonblocking() {
	fixture "$(pairs 1 13)"
	{ eval "$2"; } | (
		cd "$d" &&
			perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die "fcntl: $!\n"' &&
			exec timeout $limit sh "$run"
	) >"$d.out" 2>"$d.err"
	judge "$1" $? "$3"
}

# While it waits for a count on a non-blocking pipe, the program sleeps
# (no CPU spent spinning), and it acts once the count is there, not once
# the writer is gone: the writer sends the count after 2 s, and then
# keeps the pipe open until the run is done, for up to a minute. Neither
# is a bound on the time taken: a busy machine slows the run, not the
# verdict.
waits() {
	fixture "$(pairs 1 2)"
	{
		sleep 2
		echo 1
		i=0
		until [ -e "$d.done" ] || [ $i -ge 600 ]; do sleep 0.1; i=$((i + 1)); done
		[ ! -e "$d.done" ] || : >"$d.early"
	} | (
		cd "$d" &&
			exec perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die "fcntl: $!\n";
				system @ARGV; my @t = times; printf "%d %.2f\n", $? >> 8, $t[2] + $t[3]' \
				sh -c 'sh "$0"; : >"$1"' "$run" "$d.done"
	) >"$d.cpu" 2>"$d.err"
	read -r rc cpu <"$d.cpu"
	if [ "$rc" -ne 0 ]; then
		bad "waits for a count" "exit status $rc"
	elif awk -v c="$cpu" 'BEGIN { exit !(c > 0.5) }'; then
		bad "waits for a count" "$cpu s of CPU while waiting 2 s"
	elif [ ! -e "$d.early" ]; then
		bad "waits for a count" "done only once the input ended"
	elif same "waits for a count" "$(moved 1 1; pairs 2 2 | kept)"; then
		ok "waits for a count: asleep ($cpu s CPU), and done before the input ended"
	fi
}

# Our stderr a non-blocking TCP socket, which takes a write in part where
# a pipe takes it whole. Small buffers, and a reader that starts 1 s late
# and then drains them slowly, keep it at the edge, where a few lines in
# every run go in two pieces: every one of 4,000 lines arrives, whole and
# once. The connection is made before the run starts, so nothing waits
# for a peer that never comes. Where the loopback is down, the scenario
# runs in a network namespace of its own, whose loopback it brings up;
# where it cannot make one either, it is skipped, and says why.
socket() {
	net=
	if ! loopback; then
		if command -v unshare >/dev/null && command -v ip >/dev/null &&
			unshare -rn ip link set lo up 2>/dev/null; then
			net=own
		elif [ -n "${CI-}" ]; then
			bad "stderr a non-blocking socket" "no loopback network, and no network namespace of its own (unshare -rn, ip) to make one"
			return
		else
			echo "skipped: stderr a non-blocking socket: no loopback network, and no network namespace of its own (unshare -rn, ip) to make one"
			return
		fi
	fi
	fixture ""
	cat >"$d.pl" <<'EOF'
my $l = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0) or die "listen: $!\n";
setsockopt($l, SOL_SOCKET, SO_RCVBUF, 4096) or die;
my $c = IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $l->sockport) or die "connect: $!\n";
my $a = $l->accept or die "accept: $!\n";
close $l;
my $pid = fork // die;
if (!$pid) {
	close $a;
	setsockopt($c, SOL_SOCKET, SO_SNDBUF, 4096) or die;
	fcntl($c, F_SETFL, fcntl($c, F_GETFL, 0) | O_NONBLOCK) or die;
	open STDERR, ">&", $c or die;
	close $c;
	exec @ARGV or die;
}
close $c;
sleep 1;
$| = 1;
while (sysread($a, my $buf, 300)) { print $buf; select(undef, undef, undef, 0.0002); }
waitpid $pid, 0;
exit($? >> 8);
EOF
	(cd "$d" && printf '2000\n' | innet perl -MIO::Socket::INET -MSocket -MFcntl "$d.pl" \
		timeout $limit sh "$run") >"$d.err" 2>"$d.perl"
	rc=$?
	lines=$(grep -c "^ren: cannot rename '[0-9]*\.[a-z]*' to '\.[0-9]*\.[a-z]*': No such file or directory\$" "$d.err")
	if [ $rc -ne 0 ]; then
		bad "stderr a non-blocking socket" "exit status $rc: $(head -c 200 "$d.perl")"
	elif [ "$lines" -ne 4000 ] || [ "$(wc -l <"$d.err")" -ne 4000 ]; then
		bad "stderr a non-blocking socket" "$lines of $(wc -l <"$d.err") lines arrived whole, want 4000"
	else
		ok "stderr a non-blocking socket${net:+, in a network namespace of its own}"
	fi
}

# COMMAND..., in the network namespace that socket made, where it made
# one: its loopback up, and this process's user mapped to root there.
innet() {
	if [ -n "$net" ]; then
		unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
	else
		"$@"
	fi
}

# A count typed with the input left open: the program acts on it at once
# and does not wait for the end of input.
open() {
	fixture "$(pairs 1 2)"
	mkfifo "$d.fifo" || exit 1
	(cd "$d" && exec sh "$run" <"$d.fifo" >"$d.out" 2>"$d.err") &
	pid=$!
	exec 3>"$d.fifo"
	printf '1\n' >&3
	i=0
	while kill -0 $pid 2>/dev/null && [ $i -lt 300 ]; do
		sleep 0.1
		i=$((i + 1))
	done
	if kill -0 $pid 2>/dev/null; then
		kill -9 $pid
		bad "input left open" "still running after 30 s"
		exec 3>&-
		wait $pid 2>/dev/null
		return
	fi
	exec 3>&-
	wait $pid
	rc=$?
	if [ $rc -ne 0 ]; then
		bad "input left open" "exit status $rc"
	elif [ $win = 0 ] && { [ -s "$d.out" ] || [ -s "$d.err" ]; }; then
		bad "input left open" "said: $(head -c 200 "$d.out" "$d.err")"
	elif same "input left open" "$(moved 1 1; pairs 2 2 | kept)"; then
		ok "input left open"
	fi
}

# A count beyond INT_MAX reads as INT_MAX, not as whatever it wraps to:
# the run goes on past pair 2, and is stopped once both pairs are done.
endless() {
	fixture "$(pairs 1 2)"
	printf '%b' "$2" >"$d.in"
	(cd "$d" && exec sh "$run" <"$d.in") >"$d.out" 2>/dev/null &
	pid=$!
	want=$(moved 1 2 | LC_ALL=C sort)
	i=0
	while [ "$(list "$d")" != "$want" ] && [ $i -lt 300 ]; do
		sleep 0.1
		i=$((i + 1))
	done
	if kill -0 $pid 2>/dev/null; then
		kill -9 $pid
		wait $pid 2>/dev/null
		if [ $win = 0 ] && [ -s "$d.out" ]; then
			bad "$1" "wrote to stdout: $(head -c 200 "$d.out")"
		elif same "$1" "$want"; then
			ok "$1"
		fi
	else
		wait $pid 2>/dev/null
		same "$1" "$want"
		bad "$1" "stopped early, as if the count were small"
	fi
}

# The commands come in order, input file then answer file, pass by pass,
# two a pass and no more: seen in our ren's messages when nothing is
# there to rename.
order() {
	fixture ""
	(cd "$d" && printf '3\n' | timeout $limit sh "$run") >"$d.out" 2>"$d.err"
	got=$(failures)
	want=$(printf '%s\n' '01.in .1.in' '01.ans .1.out' '02.in .2.in' \
		'02.ans .2.out' '03.in .3.in' '03.ans .3.out')
	if [ "$got" = "$want" ] && [ "$(wc -l <"$d.err")" -eq 6 ]; then
		ok "commands in order"
	else
		bad "commands in order" "got: $(cat "$d.err")"
	fi
}

# where  name                    input          before                         after                                      arguments
sc all   'count 1'               '1\n'          "$(pairs 1 1)"                 "$(moved 1 1)"
sc all   'plus sign'             '+2\n'         "$(pairs 1 3)"                 "$(moved 1 2; pairs 3 3 | kept)"
sc all   'leading zeros'         '007\n'        "$(pairs 1 8)"                 "$(moved 1 7; pairs 8 8 | kept)"
sc all   '0x10 reads as 0'       '0x10\n'       "$(pairs 1 2)"                 "$(pairs 1 2 | kept)"
sc all   'below 32 bits'         '-4294967297'  "$(pairs 1 1)"                 "$(pairs 1 1 | kept)"
sc all   'passes 9, 10 and 100'  '100\n'        "$(pairs 9 10; pairs 100 100)" "$(moved 9 10; moved 100 100)"
sc all   'a source missing'      '3\n'          "$(pairs 1 3 | grep -vx 02.ans)" "$(moved 1 3 | grep -v :02.ans)"
sc all   'a new name taken'      '2\n'          "$(pairs 1 2; echo .1.out)"    "$(printf '%s\n' 01.ans .1.out | kept; moved 1 2 | grep -v :01.ans)"
sc all   'arguments ignored'     '1\n'          "$(pairs 1 2)"                 "$(moved 1 1; pairs 2 2 | kept)"           '3 --help -n'
sc native 'empty input'          ''             "$(pairs 1 1)"                 "$(pairs 1 1 | kept)"
sc native 'blanks only'          ' \t\r\n\n'    "$(pairs 1 1)"                 "$(pairs 1 1 | kept)"
sc native 'count 0'              '0\n'          "$(pairs 1 1)"                 "$(pairs 1 1 | kept)"
sc native 'negative count'       '-2\n'         "$(pairs 1 1)"                 "$(pairs 1 1 | kept)"
sc native 'count 12'             '12\n'         "$(pairs 1 13)"                "$(moved 1 12; pairs 13 13 | kept)"
sc native 'passes 99 to 123'     '123\n'        "$(pairs 99 100; pairs 123 124)" "$(moved 99 100; moved 123 123; pairs 124 124 | kept)"
sc native 'count after blanks'   '\n \t\v\f2\n' "$(pairs 1 3)"                 "$(moved 1 2; pairs 3 3 | kept)"
sc native 'more text after'      '2 5\n9\nx\n'  "$(pairs 1 3)"                 "$(moved 1 2; pairs 3 3 | kept)"
sc native 'sign then blank'      '- 2\n'        "$(pairs 1 2)"                 "$(pairs 1 2 | kept)"
sc native 'two signs'            '+-2\n'        "$(pairs 1 2)"                 "$(pairs 1 2 | kept)"
sc native 'below INT_MIN'        '-99999999999999999999\n' "$(pairs 1 1)"      "$(pairs 1 1 | kept)"
sc native '12 pairs, gaps, taken' '12\n'        "$(pairs 1 12 | grep -vx -e 05.in -e 11.ans; echo .7.out)" \
	"$(moved 1 12 | grep -v -e :05.in -e :11.ans -e :07.ans; printf '%s\n' 07.ans .7.out | kept)"
open
endless 'beyond INT_MAX'         '4294967297\n'
[ $win = 1 ] || endless 'far beyond INT_MAX' '99999999999999999999\n'
[ $win = 1 ] || order
[ $win = 1 ] || headed
if [ $win = 0 ]; then
	nonblocking 'count split on a non-blocking pipe' "printf 1; sleep 0.5; printf '2\\n'" \
		"$(moved 1 12; pairs 13 13 | kept)"
	nonblocking 'count after a pause, then the end of input' 'sleep 0.5; printf 2' \
		"$(moved 1 2; pairs 3 13 | kept)"
	nonblocking 'a sign, a pause, then the digits' "printf +; sleep 0.5; printf '2\\n'" \
		"$(moved 1 2; pairs 3 13 | kept)"
	waits
	socket
fi
[ $win = 1 ] || limited
[ $win = 1 ] || late

tally
