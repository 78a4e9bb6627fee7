#!/bin/sh
# Time whole-process runs of renpairs against the floor (bare renameat2
# calls) and against what a user would type instead, on fresh fixtures of
# N pairs of empty files. bench/report.sh then writes bench/results.md
# and bench/plot.png from the figures.
#
#   bench/run.sh   (RUNS=5 runs after a warm-up; renpairs and the floor
#                   alternate, in 401 pairs up to N = 10, 41 at 1,000
#                   and RUNS above)
#
# On another filesystem, renpairs against the floor of the way that it
# renames there (flag, link or check; see docs/safety.md), in
# K=11 pairs at N=2000, on fixtures made in DIR; prints the medians and
# their paired ratio:
#
#   bench/run.sh on DIR WAY
#
# A rerun over moves left half done, every file already linked at its
# new name as a run killed between each link and its unlink leaves it:
# renpairs against the floor of what a sound rerun must do (the refused
# call, two lstats and an unlink a move), in K=11 pairs at each N of NS
# (1000 2000 4000 8000), on fixtures made in DIR or in the build tree;
# prints the medians, their paired ratio, and the time a move:
#
#   bench/run.sh rerun [DIR]
set -eu
dir='' fixture=''
if [ "${1-}" = on ]; then
	dir=$(cd "$2" && pwd)
	way=$3
fi
if [ "${1-}" = rerun ]; then
	[ -z "${2-}" ] || dir=$(cd "$2" && pwd)
	way=rerun fixture=halfdone
fi
cd "$(dirname "$0")/.."
src=$(pwd)
runs=${RUNS:-5}
b=$src/build-bench
s=${dir:-$b}/scratch
floor=$b/bench/floor
cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$b" --target renpairs floor mkpairs timeit >/dev/null
rm -rf "$s"
mkdir -p "$s"
: >"$s/results"

# What a user would type instead, reading the count on stdin as renpairs
# does: a shell loop with one mv -n per file (no other fork in the loop),
# and Debian's perl rename with one expression for each extension.
cat >"$s/mv.sh" <<'SH'
read n
k=1
while [ $k -le $n ]; do
	if [ $k -lt 10 ]; then p=0$k; else p=$k; fi
	mv -n $p.in .$k.in
	mv -n $p.ans .$k.out
	k=$((k + 1))
done
SH
rename=$(command -v file-rename || true)
cat >"$s/rename.sh" <<SH
$rename 's/^0*(\\d+)\\.in\\z/.\$1.in/' *.in
$rename 's/^0*(\\d+)\\.ans\\z/.\$1.out/' *.ans
SH

# once N COMMAND...: one timed run on a fresh fixture of N pairs, made
# outside the timing; prints "SECONDS KIB". The run must have renamed
# all 2N files.
once() {
	pairs=$1
	shift
	# shellcheck disable=SC2086 # no word, or one
	"$b/bench/mkpairs" "$s/d" "$pairs" $fixture
	echo "$pairs" >"$s/count"
	out=$("$b/bench/timeit" "$s/d" "$s/count" "$@")
	moved=$(find "$s/d" -name '.*' -type f | wc -l)
	left=$(find "$s/d" -name '[0-9]*' | wc -l)
	if [ "$moved" -ne $((2 * pairs)) ] || [ "$left" -ne 0 ]; then
		echo "$* at N=$pairs renamed $moved of $((2 * pairs)) files, left $left" >&2
		exit 1
	fi
	echo "$out"
}

# The median of the numbers in column $1 of file $2.
median() {
	sort -n -k "$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

# measure METHOD N COMMAND...: a warm-up, then $runs timed runs. Appends
# "METHOD N SECONDS KIB" with the medians.
measure() {
	m=$1 n=$2
	shift 2
	i=0
	: >"$s/runs"
	while [ $i -le "$runs" ]; do
		out=$(once "$n" "$@")
		[ $i -eq 0 ] || echo "$out" >>"$s/runs"
		i=$((i + 1))
	done
	echo "$m $n $(median 1 "$s/runs") $(median 2 "$s/runs")" | tee -a "$s/results"
}

# paired N K: renpairs and the floor in turn, A B A B, K pairs after a
# warm-up pair. Appends the medians of each, as measure does, and
# "ratio N R": R is the median of the K ratios taken pair by pair, which
# holds where the machine's speed drifts during the run.
paired() {
	n=$1
	i=0
	: >"$s/pairs"
	while [ $i -le "$2" ]; do
		a=$(once "$n" "$b/renpairs")
		f=$(once "$n" "$floor" "${way:-flag}")
		[ $i -eq 0 ] || echo "$a $f" >>"$s/pairs"
		i=$((i + 1))
	done
	awk '{ printf "%.6f\n", $1 / $3 }' "$s/pairs" >"$s/ratios"
	{
		echo "renpairs $n $(median 1 "$s/pairs") $(median 2 "$s/pairs")"
		echo "floor $n $(median 3 "$s/pairs") $(median 4 "$s/pairs")"
		echo "ratio $n $(median 1 "$s/ratios")"
	} | tee -a "$s/results"
}

if [ -n "$fixture" ]; then
	for n in ${NS:-1000 2000 4000 8000}; do
		paired "$n" "${K:-11}"
		awk -v n="$n" '$1 == "renpairs" && $2 == n { printf "renpairs, a rerun over %d pairs: %.2f us a move\n", n, $3 / (2 * n) * 1e6 }' "$s/results"
	done
	rm -rf "$s"
	exit
fi
if [ -n "$dir" ]; then
	paired "${N:-2000}" "${K:-11}"
	rm -rf "$s"
	exit
fi

# Start-up alone (N = 0), the sizes people rename (10, 1,000) and large
# ones. The shorter the run, the noisier, and the cheaper to pair again:
# a run of a millisecond varies by a third from one to the next.
for n in ${NS:-0 10 1000 10000 100000}; do
	if [ "$n" -le 10 ]; then
		k=401
	elif [ "$n" -le 1000 ]; then
		k=41
	else
		k=$runs
	fi
	paired "$n" "$k"
	echo "pairs $n $k" >>"$s/results"
	[ "$n" -lt 1000 ] || [ -z "$rename" ] || measure perl-rename "$n" sh "$s/rename.sh"
	# 200,000 forks would take minutes a run; the loop is timed up to 10,000.
	[ "$n" -lt 1000 ] || [ "$n" -gt 10000 ] || measure mv-n-loop "$n" sh "$s/mv.sh"
done

# The Windows build under wine, with cmd's real ren, at N = 100.
if command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
	cmake --preset windows-x86 >/dev/null && cmake --build --preset windows-x86 >/dev/null
	export WINEPREFIX="$b/wine" WINEDEBUG=-all
	# Make the prefix, let its server go, then keep one for every run.
	wineboot -i >/dev/null 2>&1
	wineserver -w
	wineserver -p
	measure wine-cmd-ren 100 wine "$src/build-windows-x86/renpairs.exe"
	wineserver -k
fi

sh bench/report.sh "$s/results"
