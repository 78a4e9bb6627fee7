#!/bin/sh
# Stopping the kernel test stops its VMs. kernel.sh runs with a guest
# that only waits, and once its VM has booted it is stopped as a user or
# a CI job stops it: SIGINT to its process group (Ctrl-C), SIGTERM to it
# alone (CTest's limit, timeout, a CI job's), SIGHUP to its group (a
# terminal closed). Then no process that it started may be left, nothing
# of it mounted, and its scratch folder must be gone. All three at once,
# each with a VM of its own.
#
#   vmstop.sh SOURCE RENPAIRS
#
# Exits 77, reported as skipped, where the kernel test would skip (in CI
# a failure).
set -u
src=$(cd "$1" && pwd) prog=$2
. "$src/tests/lib.sh"
scratch vmstop
# A kernel test still running when this one ends is stopped first, and
# waited for: its folder is in this one's.
finish() {
	for p in "$root"/*.pid; do kill -TERM "$(cat "$p")" 2>/dev/null; done
	wait
	release "$root"
	rm -rf "$root"
}
trap finish EXIT

# Each in a session of its own, with every signal's default, as a job
# that a terminal starts has them: one started with & here would ignore
# SIGINT.
# shellcheck disable=SC2016 # perl's variables
for sig in INT TERM HUP; do
	RENPAIRS_GUEST='touch /share/booted; exec sleep 3600' TMPDIR=$root setsid \
		perl -e '$SIG{$_} = "DEFAULT" for keys %SIG; exec @ARGV or die' \
		sh "$src/tests/kernel.sh" "$src" "$prog" none none none none nfs3 \
		</dev/null >"$root/$sig.log" 2>&1 &
	echo $! >"$root/$sig.pid"
done
for sig in INT TERM HUP; do
	n=$((n + 1))
	pid=$(cat "$root/$sig.pid")
	run=$root/renpairs-kernel.$pid
	# Booted: its guest has run. However long the emulated CPU takes, as
	# long as the test lives.
	until [ -e "$run/1/share/booted" ] || ! kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
	if [ ! -e "$run/1/share/booted" ]; then
		wait "$pid"
		rc=$?
		[ $rc -ne 77 ] || skip "$(sed -n 's/^skipped: //p' "$root/$sig.log" | head -n 1)"
		bad "SIG$sig" "the VM never booted (status $rc): $(tail -n 5 "$root/$sig.log")"
		continue
	fi
	case $sig in
	TERM) kill -TERM "$pid" ;;
	*) kill -"$sig" "-$pid" ;;
	esac
	# Gone: the test, its VM (whose command line names its folder), and
	# what it mounted; up to a minute, as a hang detector.
	echo "$run" >"$root/$sig.pattern"
	i=0
	while [ $i -lt 600 ]; do
		left=$(grep -lF -f "$root/$sig.pattern" /proc/[0-9]*/cmdline 2>/dev/null |
			sed 's|^/proc/\([0-9]*\)/cmdline$|\1|' | tr '\n' ' ')
		kill -0 "$pid" 2>/dev/null || [ -n "$left" ] || [ -e "$run" ] ||
			grep -qF " $run" /proc/self/mounts || break
		sleep 0.1
		i=$((i + 1))
	done
	if [ $i -ge 600 ]; then
		bad "SIG$sig" "a minute after it, left:$(for p in $pid $left; do
			[ -r "/proc/$p/cmdline" ] && printf ' %s: %s;' "$p" "$(tr '\0' ' ' <"/proc/$p/cmdline" | cut -c1-60)"
		done)$([ -e "$run" ] && echo " $run")"
	else
		ok "SIG$sig once the VM has booted: nothing left of the test after $((i / 10)).$((i % 10)) s"
	fi
done
tally
