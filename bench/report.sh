#!/bin/sh
# Turn the benchmark's figures into bench/results.md (the tables and the
# targets) and bench/plot.png (time against N, log-log, by gnuplot).
#
#   bench/report.sh RESULTS   (lines of METHOD N SECONDS KIB)
set -eu
cd "$(dirname "$0")/.."
res=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The report: the table, the peak memory, and the targets.
{
	echo "Measured $(date -u +%Y-%m-%d) on $(lscpu | sed -n 's/^Model name: *//p')," \
		"$(nproc) cores, Linux $(uname -r), $(df -T "$(dirname "$res")" | awk 'NR == 2 { print $2 }')," \
		"on empty files; the median of ${RUNS:-5} runs after a warm-up."
	echo
	echo "| method | N | median s | renames/s | × floor |"
	echo "|---|---:|---:|---:|---:|"
	awk 'NR == FNR { if ($1 == "floor") f[$2] = $3; next }
	     { printf "| %s | %d | %.4f | %.0f | %s |\n", $1, $2, $3, 2 * $2 / $3,
	       ($2 in f) ? sprintf("%.2f", $3 / f[$2]) : "—" }' "$res" "$res"
	echo
	echo "| peak memory (max RSS, KiB) | N = 1,000 | N = 10,000 | N = 100,000 |"
	echo "|---|---:|---:|---:|"
	for m in renpairs floor; do
		awk -v m=$m '$1 == m { r[$2] = $4 }
			END { printf "| %s | %d | %d | %d |\n", m, r[1000], r[10000], r[100000] }' "$res"
	done
	echo
	awk '{ t[$1, $2] = $3; r[$1, $2] = $4 }
	END {
		q = t["renpairs", 100000] / t["floor", 100000]
		printf "- renpairs / floor at N = 100,000: %.3f (target ≤ 1.10): %s\n", q, (q <= 1.10) ? "met" : "MISSED"
		g = r["renpairs", 100000] / r["renpairs", 1000]
		printf "- renpairs peak memory, N = 100,000 / N = 1,000: %.3f (target within 10 %%): %s\n", g, (g <= 1.10 && g >= 0.90) ? "met" : "MISSED"
		if (("mv-n-loop", 10000) in t) {
			v = t["mv-n-loop", 10000] / t["renpairs", 10000]
			printf "- mv -n loop / renpairs at N = 10,000: %.0f (target ≥ 50): %s\n", v, (v >= 50) ? "met" : "MISSED"
		}
	}' "$res"
} >bench/results.md

# The plot, from the same figures: time against N, log-log.
methods=$(awk '!seen[$1]++ { print $1 }' "$res")
for m in $methods; do
	awk -v m="$m" '$1 == m { print $2, $3 }' "$res" >"$tmp/$m.dat"
done
plots=
for m in $methods; do
	plots="$plots${plots:+, }'$tmp/$m.dat' using 1:2 with linespoints title '$m'"
done
gnuplot <<GP
set terminal pngcairo size 800,500
set output 'bench/plot.png'
set logscale xy
set xrange [50:200000]
set xlabel 'pairs (N)'
set ylabel 'median seconds, whole process'
set key right bottom
set grid
plot $plots
GP
cat bench/results.md
