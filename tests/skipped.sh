#!/bin/sh
# After a CTest run in build folder $1: each test that did not run, or
# ran only in part, and why, a line each, from what it said. CTest shows
# that only with -V. Fails where no test ran at all, as in a tree
# configured with -DBUILD_TESTING=OFF, as the install's is: such a run
# tested nothing, whatever CTest's status says.
log=$1/Testing/Temporary/LastTest.log
if grep -q '^BUILD_TESTING:BOOL=OFF$' "$1/CMakeCache.txt" 2>/dev/null ||
	! grep -q '^[0-9]*/[0-9]* Testing: ' "$log" 2>/dev/null; then
	echo "skipped.sh: no test ran in $1: configure it with -DBUILD_TESTING=ON" >&2
	exit 1
fi
# A GoogleTest case that skipped says why on the line after its
# "Skipped", then "[  SKIPPED ] NAME (N ms)".
awk 'function say(what) {
		if (seen[t, what]++) return
		if (!n++) print "Skipped, and why (docs/development.md lists what each test needs):"
		print "  " t ": " what
	}
	/^[0-9]+\/[0-9]+ Testing: / { t = $3 }
	/^skipped: / { say(substr($0, 10)) }
	/: Skipped$/ { getline why }
	/^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { say($4 ": " why) }' "$log"
