#!/bin/sh
# Turn the benchmark's figures into bench/results.md (the tables and the
# targets) and bench/plot.png (time against N, log-log, by gnuplot).
#
#   bench/report.sh RESULTS   (lines of METHOD N SECONDS KIB, and of
#                              ratio N R and pairs N K for the paired runs)
set -eu
cd "$(dirname "$0")/.."
res=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The report: the table, the peak memory, and the targets. renpairs'
# "× floor" is the median of its paired ratios; the others' are their
# median over the floor's.
{
	echo "Measured $(date -u +%Y-%m-%d) on $(lscpu | sed -n 's/^Model name: *//p')," \
		"$(nproc) cores, Linux $(uname -r), $(df -T "$(dirname "$res")" | awk 'NR == 2 { print $2 }')," \
		"on empty files. renpairs and the floor ran in turn, in" \
		"$(awk '$1 == "pairs" { printf "%s%d pairs at N = %d", sep, $3, $2; sep = ", " }' "$res");" \
		"the others ${RUNS:-5} times; each after a warm-up."
	echo
	echo "| method | N | median s | renames/s | × floor |"
	echo "|---|---:|---:|---:|---:|"
	awk 'NR == FNR { if ($1 == "floor") f[$2] = $3; if ($1 == "ratio") q[$2] = $3; next }
	     $1 == "ratio" || $1 == "pairs" { next }
	     { x = $1 == "renpairs" ? q[$2] : ($2 in f) ? $3 / f[$2] : ""
	       printf "| %s | %d | %.4f | %s | %s |\n", $1, $2, $3,
	       ($2 > 0) ? sprintf("%.0f", 2 * $2 / $3) : "—",
	       x == "" ? "—" : sprintf("%.2f", x) }' "$res" "$res"
	echo
	echo "| peak memory (max RSS, KiB) | N = 0 | N = 1,000 | N = 100,000 |"
	echo "|---|---:|---:|---:|"
	for m in renpairs floor; do
		awk -v m=$m '$1 == m { r[$2] = $4 }
			END { printf "| %s | %d | %d | %d |\n", m, r[0], r[1000], r[100000] }' "$res"
	done
	echo
	awk '$1 == "ratio" { q[$2] = $3; next } $1 == "pairs" { next } { t[$1, $2] = $3; r[$1, $2] = $4 }
	function target(n, most, label) {
		if (!(n in q))
			printf "- renpairs / floor at N = %s: not measured (target ≤ %.2f)\n", label, most
		else
			printf "- renpairs / floor at N = %s, paired: %.3f (target ≤ %.2f): %s\n", label, q[n], most, (q[n] <= most) ? "met" : "MISSED"
	}
	END {
		target(0, 1.05, "0 (start-up)")
		target(10, 1.05, "10")
		target(1000, 1.05, "1,000")
		target(100000, 1.10, "100,000")
		if (r["renpairs", 100000] > 0 && r["renpairs", 1000] > 0) {
			g = r["renpairs", 100000] / r["renpairs", 1000]
			printf "- renpairs peak memory, N = 100,000 / N = 1,000: %.3f (target within 10 %%): %s\n", g, (g <= 1.10 && g >= 0.90) ? "met" : "MISSED"
		}
		if (("mv-n-loop", 10000) in t) {
			v = t["mv-n-loop", 10000] / t["renpairs", 10000]
			printf "- mv -n loop / renpairs at N = 10,000: %.0f (target ≥ 50): %s\n", v, (v >= 50) ? "met" : "MISSED"
		}
	}' "$res"
} >bench/results.md

# The plot, from the same figures: time against N, log-log.
methods=$(awk '$1 != "ratio" && $1 != "pairs" && !seen[$1]++ { print $1 }' "$res")
for m in $methods; do
	awk -v m="$m" '$1 == m && $2 > 0 { print $2, $3 }' "$res" >"$tmp/$m.dat"
done
plots=
for m in $methods; do
	plots="$plots${plots:+, }'$tmp/$m.dat' using 1:2 with linespoints title '$m'"
done
gnuplot <<GP
set terminal pngcairo size 800,500
set output 'bench/plot.png'
set logscale xy
set xrange [5:200000]
set xlabel 'pairs (N)'
set ylabel 'median seconds, whole process'
set key right bottom
set grid
plot $plots
GP
cat bench/results.md
