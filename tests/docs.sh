#!/bin/sh
# What the docs say of the code, held to it. The filesystem types whose
# inode numbers renpairs trusts, which trust.cpp lists for each system,
# are the ones that the man page and docs/safety.md name; and the rows of
# docs/safety.md's table of half-done moves that the lstats alone prove
# are the matrix's rows with the inodes trait (which filesystems.sh holds
# to the types of their mounts).
#
# The lists that the docs and the README repeat are held to the matrix
# too: the table of the filesystems tested, its count in the README, and
# the table of half-done moves; and docs/safety.md's list of the
# explorer's deeds, and the lighter rows' pick of them, to the explorer
# EXPLORE (none where it was not built).
#
#   docs.sh SOURCE UNIT [EXPLORE]
#
# UNIT is the unit test binary, which prints trust.cpp's lists (none
# where it was not built: then those checks are skipped).
#
# shellcheck disable=SC2016 # backquotes, not an expansion
set -u
src=$(cd "$1" && pwd) unit=${2:-none} explore=${3:-none}
. "$src/tests/lib.sh"

# named FILE OS MARK: the types that FILE names, one a line, in its
# sentence "... MARK: on Linux A, B and C, and on macOS D and E: ..." (or
# up to a ";"), for OS (Linux or macOS). Words in brackets are left out;
# in markdown the types are the words in backquotes.
named() {
	tr '\n' ' ' <"$1" | sed -n "s/.*$3: //p" | sed 's/[:;].*//' |
		sed -e 's/([^)]*)//g' -e "s/.*on $2 //" -e 's/ on [A-Za-z]* .*//' | tr ',' ' ' | tr -s ' ' '\n' |
		case $1 in
		*.md) sed -n 's/^`\([^`]*\)`$/\1/p' ;;
		*) grep -x '[a-z][a-z0-9.-]*' | grep -vx -e and -e on ;;
		esac | LC_ALL=C sort
}

# Each document, the kind of types whose list it repeats, and its words
# before them.
while IFS='|' read -r doc kind mark; do
	for os in Linux macOS; do
		if [ "$unit" = none ]; then
			if [ -n "${CI-}" ]; then n=$((n + 1)); bad "$doc, $os" "no unit tests built, to print trust.cpp's lists"; else
				echo "skipped: $doc, $os: the types $kind, which the unit tests print (needs GoogleTest)"; fi
			continue
		fi
		n=$((n + 1))
		want=$(types "$unit" "$kind" "$(echo "$os" | tr '[:upper:]' '[:lower:]')" | LC_ALL=C sort | tr '\n' ' ')
		got=$(named "$src/$doc" "$os" "$mark" | tr '\n' ' ')
		if [ -z "$want" ] && [ "$kind" = trusted ]; then
			bad "$doc, $os" "trust.cpp lists no type for it: not the way read"
		elif [ "$got" = "$want" ]; then
			ok "$doc names the types $kind on $os as trust.cpp does: $got"
		else
			bad "$doc, $os, $kind" "names $got; trust.cpp lists $want"
		fi
	done
done <<-END
	renpairs.1|trusted|trusted only on these types, as the system names them
	docs/safety.md|trusted|trusted only on these types, as the system names them
	docs/safety.md|union|The unions, as the system names them
	docs/safety.md|remote|The filesystems served from elsewhere, as the system names them
	docs/safety.md|handle|The ones whose client links by the file handle that its cache holds, as the system names them
END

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
# The matrix's rows, one a line: NAME TRAITS.
matrixrows() {
	sed -n "/^matrix='/,/^'/p" "$src/tests/filesystems.sh" | awk 'NF > 1 { print $1, $3 }'
}
# differ WHAT A B: what is in list A (words, a line) but not in B, and
# the other way, named; nothing where they are the same.
differ() {
	printf '%s\n' "$2" | LC_ALL=C sort -u >"$root/a"
	printf '%s\n' "$3" | LC_ALL=C sort -u >"$root/b"
	only=$(LC_ALL=C comm -23 "$root/a" "$root/b" | tr '\n' ' ')
	also=$(LC_ALL=C comm -13 "$root/a" "$root/b" | tr '\n' ' ')
	[ -z "$only$also" ] || echo "${only:+$1 names $only but the other does not}${only:+${also:+; }}${also:+$1 lacks $also}"
}
scratch docs

# docs/safety.md's table of the filesystems tested is the matrix, row for
# row, and the README counts them.
n=$((n + 1))
rows=$(matrixrows | cut -d' ' -f1)
table=$(sed -n '/^## The filesystems tested/,/^## /s/^| `\([^`]*\)` |.*/\1/p' "$src/docs/safety.md")
d=$(differ "docs/safety.md's table of the filesystems tested" "$table" "$rows")
if [ -z "$rows" ]; then
	bad "the matrix" "filesystems.sh has no rows: not the way read"
elif [ -n "$d" ]; then
	bad "docs/safety.md's table of the filesystems tested" "$d"
else
	ok "docs/safety.md's table of the filesystems tested is the matrix: $(echo "$rows" | wc -l) rows"
fi
n=$((n + 1))
said=$(tr '\n' ' ' <"$src/README.md" | sed -n 's/.*It is tested on \([0-9]*\) filesystems.*/\1/p')
if [ "$said" = "$(echo "$rows" | wc -l)" ]; then
	ok "the README counts the matrix's rows: $said"
else
	bad "the README" "says it is tested on ${said:-no number of} filesystems; the matrix has $(echo "$rows" | wc -l) rows"
fi

# Its table of half-done moves names every row that can leave one (not
# the power cuts, nor a read-only one), once, and "never arises" just
# for those with no hard links, "kept" for those whose names show inode
# numbers of their own.
n=$((n + 1))
halfdone=$(sed -n '/^| where | a half-done move |/,/^$/p' "$src/docs/safety.md" | grep '^| `')
cells() { echo "$halfdone" | grep "$1" | cut -d'|' -f2 | grep -o '`[^`]*`' | tr -d '`'; }
want=$(matrixrows | awk '$2 !~ /(^|,)(cut|ro)(,|$)/ { print $1 }')
named=$(cells .)
twice=$(echo "$named" | LC_ALL=C sort | uniq -d | tr '\n' ' ')
d=$(differ "docs/safety.md's table of half-done moves" "$named" "$want")
d=${d}${twice:+${d:+; }it names $twice more than once}
for trait in "nolinks:never arises" "noident|union:kept: both names stay"; do
	t=${trait%%:*} what=${trait#*:}
	e=$(differ "its row \"$what\"" "$(cells "| $what")" "$(matrixrows | awk -v t="$t" '$2 ~ "(^|,)(" t ")(,|$)" { print $1 }')")
	d=${d}${e:+${d:+; }$e (the $t trait)}
done
if [ -z "$d" ]; then
	ok "docs/safety.md's table of half-done moves names each row that can leave one, once, as its traits say"
else
	bad "docs/safety.md's table of half-done moves" "$d"
fi

# The explorer's deeds, as it lists them, are the ones that
# docs/safety.md names by their words, and that the lighter rows pick;
# a word that names none is refused.
if [ "$explore" = none ]; then
	if [ -n "${CI-}" ]; then n=$((n + 1)); bad "the explorer's deeds" "no explorer built"; else
		echo "skipped: the explorer's deeds: no explorer built (Linux only)"; fi
else
	n=$((n + 1))
	deeds=$("$explore" -L)
	words=$(tr '\n' ' ' <"$src/docs/safety.md" | sed -n 's/.*The actions, each with the word that `explore -a` takes for it: \(.*\)/\1/p' |
		sed 's/beneath the daemon.*//' | grep -o '`[a-z]*`' | tr -d '`')
	light=$(sed -n 's/.*RENPAIRS_LIGHT-}" \] || set -- "$@" -a \([a-z,]*\)$/\1/p' "$src/tests/filesystems.sh" | tr ',' '\n')
	d=$(differ "docs/safety.md" "$words" "$deeds")
	e=$(echo "$light" | grep -vxF "$deeds" | tr '\n' ' ')
	[ -z "$e" ] || e="RENPAIRS_LIGHT picks $e, which are no deeds"
	if [ -z "$deeds" ]; then
		bad "the explorer's deeds" "explore -L lists none"
	elif [ -z "$light" ]; then
		bad "the explorer's deeds" "filesystems.sh picks none for RENPAIRS_LIGHT: not the way read"
	elif [ -n "$d$e" ]; then
		bad "the explorer's deeds" "$d${d:+${e:+; }}$e"
	else
		ok "docs/safety.md names the explorer's deeds as it does: $(echo "$deeds" | tr '\n' ' ')"
	fi
	n=$((n + 1))
	if "$explore" -a save,sav /bin/true "$root" >"$root/bogus" 2>&1; then
		bad "explore -a with a word that names no deed" "ran: $(tail -n 1 "$root/bogus")"
	elif grep -q 'no deed is called sav ' "$root/bogus"; then
		ok "explore -a refuses a word that names no deed, and names it"
	else
		bad "explore -a with a word that names no deed" "failed, but said: $(head -n 2 "$root/bogus")"
	fi
fi
tally
