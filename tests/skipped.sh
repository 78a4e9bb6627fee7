#!/bin/sh
# After a CTest run in build folder $1: each test that did not run, or
# ran only in part, and why, a line each, from what it said. CTest shows
# that only with -V.
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '/^[0-9]+\/[0-9]+ Testing: / { t = $3 }
	/^skipped: / && !seen[t, $0]++ {
		if (!n++) print "Skipped, and why (docs/development.md lists what each test needs):"
		print "  " t ": " substr($0, 10)
	}' "$log"
