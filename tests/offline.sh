#!/bin/sh
# The scenarios as a distribution's build runs them, with no network: in
# a network namespace of their own whose loopback is down, as sbuild's
# unshare mode and `unshare -n` leave it. None may wait for a peer that
# cannot come; where one needs the network, it makes its own, or skips
# and says why.
#
#   offline.sh RENPAIRS
#
# Exits 77, reported as skipped, where no such namespace can be made (in
# CI that is a failure).
here=$(dirname "$0")
. "$here/lib.sh"
needs unshare
# Root makes the namespace alone; a user in a user namespace of its own.
how=-n
[ "$(id -u)" = 0 ] || how=-rn
unshare $how true 2>/dev/null || skip "cannot make a network namespace here (unshare $how)"
exec unshare $how sh "$here/e2e.sh" "$@"
