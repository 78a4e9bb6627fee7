#!/bin/sh
# What the docs say of the code, held to it. The filesystem types whose
# inode numbers renpairs trusts, which trust.cpp lists for each system,
# are the ones that the man page and docs/safety.md name; and the rows of
# docs/safety.md's table of half-done moves that the lstats alone prove
# are the matrix's rows with the inodes trait (which filesystems.sh holds
# to the types of their mounts).
#
#   docs.sh SOURCE
#
# shellcheck disable=SC2016 # backquotes, not an expansion
set -u
src=$(cd "$1" && pwd)
. "$src/tests/lib.sh"

# named FILE OS: the types that FILE names, one a line, in its sentence
# "... as the system names them: on Linux A, B and C, and on macOS D and
# E: ..." (or up to a ";"), for OS (Linux or macOS). Words in brackets
# are left out; in markdown the types are the words in backquotes.
named() {
	tr '\n' ' ' <"$1" | sed -n 's/.*as the system names them: //p' | sed 's/[:;].*//' |
		sed -e 's/([^)]*)//g' -e "s/.*on $2 //" -e 's/ on [A-Za-z]* .*//' | tr ',' ' ' | tr -s ' ' '\n' |
		case $1 in
		*.md) sed -n 's/^`\([^`]*\)`$/\1/p' ;;
		*) grep -x '[a-z][a-z0-9]*' | grep -vx -e and -e on ;;
		esac | LC_ALL=C sort
}

for doc in renpairs.1 docs/safety.md; do
	for os in Linux macOS; do
		n=$((n + 1))
		want=$(trusted "$src" "$(echo "$os" | tr '[:upper:]' '[:lower:]')" | LC_ALL=C sort | tr '\n' ' ')
		got=$(named "$src/$doc" "$os" | tr '\n' ' ')
		if [ -z "$want" ]; then
			bad "$doc, $os" "trust.cpp lists no type for it: not the way read"
		elif [ "$got" = "$want" ]; then
			ok "$doc names the types trusted on $os as trust.cpp does: $got"
		else
			bad "$doc, $os" "names $got; trust.cpp lists $want"
		fi
	done
done

# The table's rows proved by the lstats: the matrix's rows with the
# inodes trait, but the power cuts, which run no half-done move.
n=$((n + 1))
table=$(sed -n '/^| where | a half-done move |/,/^$/p' "$src/docs/safety.md" | grep '| the `lstat`s |$' |
	cut -d'|' -f2 | grep -o '`[^`]*`' | tr -d '`' | LC_ALL=C sort | tr '\n' ' ')
rows=$(sed -n "/^matrix='/,/^'/p" "$src/tests/filesystems.sh" | awk '$3 ~ /(^|,)inodes(,|$)/ && $3 !~ /(^|,)cut(,|$)/ { print $1 }' |
	LC_ALL=C sort | tr '\n' ' ')
if [ -n "$rows" ] && [ "$table" = "$rows" ]; then
	ok "docs/safety.md's rows proved by the lstats are the matrix's with inode numbers trusted: $rows"
else
	bad "docs/safety.md's rows proved by the lstats" "the table names $table; the matrix's rows with the inodes trait are $rows"
fi
tally
