#!/bin/sh
# The explorer's rows, on a renamer of the tests' own that is unsafe in
# known ways (unsafe.cpp), must fail: through filesystems.sh, the script
# and the status path that the real rows take, with the explorer alone
# on each row. A row that passes there, or fails without the explorer's
# report of a file lost outside the windows that no call can close, is a
# check that could not fail renpairs either.
#
#   unsafe.sh UNSAFE SAFETY EXPLORE LIKE [ROW...]
#
# The rows are ext4, tmpfs and bindfs, or those named. Each of the ways
# of unsafe.cpp is caught there by other moments and actions: a check
# then a plain rename only after a call that failed and by a deed at the
# new name; an unlink without a last check only where a moment that
# follows no check is tried; a finish proved by size alone in the run
# left alone. RENPAIRS_WAYS names the ways to try, or all three. Exits
# 77, reported as skipped, where filesystems.sh would skip (in CI a
# failure, with its reason).
set -u
unsafe=$1 safety=$(realpath "$2") explore=$3 like=$4
shift 4
here=$(dirname "$0")
. "$here/lib.sh"
[ "$explore" != none ] || skip "no explorer built (Linux only)"
[ "$unsafe" != none ] || skip "no unsafe renamer built (Linux only)"
# What the rows need, asked here, so that a missing tool is said as
# such, not as rows that did not fail.
canmount
unsafe=$(realpath "$unsafe")
[ $# -gt 0 ] || set -- ext4 tmpfs bindfs
scratch unsafe
for way in ${RENPAIRS_WAYS:-check unlink size}; do
	log=$root/$way.log
	RENPAIRS_UNSAFE=$way RENPAIRS_ONLY=explore sh "$here/filesystems.sh" \
		"$unsafe" none "$safety" "$explore" "$like" "$@" >"$log" 2>&1
	rc=$?
	if [ $rc -eq 77 ]; then
		cat "$log"
		skip "$(sed -n 's/^skipped: //p' "$log" | head -n 1)"
	fi
	for row; do
		n=$((n + 1))
		lost=$(grep -m 1 -e "^FAIL: $row: the explorer: FAIL: at the entry of call .*: lost " \
			-e "^FAIL: $row: the explorer: FAIL: the run left alone: lost " "$log")
		if [ -n "$lost" ] && [ $rc -ne 0 ]; then
			ok "$row, $way: ${lost#FAIL: "$row": the explorer: FAIL: }"
		else
			bad "$row, $way" "the row did not fail with a file lost outside the windows (status $rc): $(grep "^[a-zA-Z]*: $row: " "$log" | head -n 3)"
		fi
	done
done
tally
