#!/bin/sh
# Time whole-process runs of renpairs against the floor (bare renameat2
# calls) and against what a user would type instead, on fresh fixtures of
# N pairs of empty files. bench/report.sh then writes bench/results.md
# and bench/plot.png from the figures.
#
#   bench/run.sh            (RUNS=5 by default, after one warm-up)
set -eu
cd "$(dirname "$0")/.."
src=$(pwd)
runs=${RUNS:-5}
b=$src/build-bench
s=$b/scratch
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

# measure METHOD N COMMAND...: a warm-up, then $runs timed runs, each on a
# fresh fixture that is made outside the timing. Every run must have
# renamed all 2N files. Appends "METHOD N SECONDS KIB" with the medians.
measure() {
	m=$1 n=$2
	shift 2
	echo "$n" >"$s/count"
	i=0
	: >"$s/runs"
	while [ $i -le "$runs" ]; do
		"$b/bench/mkpairs" "$s/d" "$n"
		out=$("$b/bench/timeit" "$s/d" "$s/count" "$@")
		moved=$(find "$s/d" -name '.*' -type f | wc -l)
		if [ "$moved" -ne $((2 * n)) ]; then
			echo "$m at N=$n renamed $moved of $((2 * n)) files" >&2
			exit 1
		fi
		[ $i -eq 0 ] || echo "$out" >>"$s/runs"
		i=$((i + 1))
	done
	mid=$(((runs + 1) / 2))
	t=$(awk '{ print $1 }' "$s/runs" | sort -n | sed -n "${mid}p")
	r=$(awk '{ print $2 }' "$s/runs" | sort -n | sed -n "${mid}p")
	echo "$m $n $t $r" | tee -a "$s/results"
}

for n in ${NS:-1000 10000 100000}; do
	measure renpairs "$n" "$b/renpairs"
	measure floor "$n" "$b/bench/floor"
	[ -z "$rename" ] || measure perl-rename "$n" sh "$s/rename.sh"
	# 200,000 forks would take minutes a run; the loop is timed up to 10,000.
	[ "$n" -gt 10000 ] || measure mv-n-loop "$n" sh "$s/mv.sh"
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
