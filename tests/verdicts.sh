#!/bin/sh
# The verdicts that no other test sees fail: the kernel test's, of what
# its VMs left, and CI's, of its steps. Each is run as it is, on what a
# run would leave: the kernel test judges folders made here, as its VMs
# would leave them (no VM is started); CI runs in a copy of the tree whose
# steps are stand-ins that fail where told. A failure anywhere must give
# a failing verdict, said, and a status that is not 0.
#
#   verdicts.sh SOURCE
#
# shellcheck disable=SC2016 # what the stand-ins run is expanded there
set -u
src=$(cd "$1" && pwd)
. "$src/tests/lib.sh"
scratch verdicts

# --- the kernel test -------------------------------------------------------

# A tree whose docs/safety.md says that rows a, b and c run in the VM,
# and whose matrix picks only a and b: a row that nothing picks must
# still be missed.
tree=$root/tree
mkdir -p "$tree/docs" "$tree/tests"
cp "$src/tests/lib.sh" "$tree/tests/"
printf '%s\n' '| `a` | in the VM: one | x | 1 |' '| `b` | in the VM: two | x | 1 |' \
	'| `c` | in the VM: three | x | 1 |' >"$tree/docs/safety.md"
printf '%s\n' "matrix='" 'a flag vm -' 'b flag vm -' "'" >"$tree/tests/filesystems.sh"

# vms NAME VM... : what VMs left, in $root/NAME, one VM a word: its
# rows, each ROW:ok or ROW:FAIL, and its end, rc=N (its status; an empty
# log where N is "empty"), or none where it never got there. The rows it
# finished leave their logs; its console says "booted".
vms() {
	k=$root/$1
	shift
	v=0
	for vm; do
		v=$((v + 1))
		sh=$k/$v/share
		mkdir -p "$sh/rows" "$k/queue"
		echo booted >"$k/$v/console.log"
		for r in $(echo "$vm" | tr , ' '); do
			case $r in
			rc=*) ;;
			hung:*) mkdir -p "$k/queue/.hung/${r#hung:}" &&
				echo "FAIL: ${r#hung:}: a run hung in twelve" >>"$sh/rows/${r#hung:}.log" ;;
			*:ok) echo "ok: ${r%:ok}: fine" >"$sh/rows/${r%:ok}.log" ;;
			*:FAIL) echo "FAIL: ${r%:FAIL}: broken" >"$sh/rows/${r%:FAIL}.log" ;;
			esac
		done
		end=$(echo "$vm" | tr , '\n' | sed -n 's/^rc=//p')
		case $end in
		none | '') ;;
		empty) : >"$sh/guest.log" && echo 1 >"$sh/guest.rc" ;;
		*) cat "$sh"/rows/*.log >"$sh/guest.log" 2>/dev/null; echo "$end" >"$sh/guest.rc" ;;
		esac
	done
}

# judged NAME WANT-STATUS WHAT-IT-SAYS...: the kernel test's verdict on
# $root/NAME, with the rows of $tree: its status 0, or not, as asked, and
# each line it must say.
judged() {
	name=$1 want=$2
	shift 2
	n=$((n + 1))
	RENPAIRS_JUDGE=$root/$name sh "$src/tests/kernel.sh" "$tree" /bin/true none none none none \
		>"$root/$name.out" 2>&1
	rc=$?
	if [ "$want" = 0 ] && [ $rc -ne 0 ]; then
		bad "the kernel test: $name" "status $rc: $(head -n 5 "$root/$name.out")"
		return
	elif [ "$want" != 0 ] && [ $rc -eq 0 ]; then
		bad "the kernel test: $name" "status 0: $(head -n 5 "$root/$name.out")"
		return
	fi
	for line; do
		grep -qxF -- "$line" "$root/$name.out" || {
			bad "the kernel test: $name" "did not say \"$line\": $(head -n 8 "$root/$name.out")"
			return
		}
	done
	ok "the kernel test: $name: status $rc"
}
vms well a:ok,unsafe:ok,rc=0 b:ok,c:ok,rc=0
judged well 0 "ok: a: fine" "ok: c: fine"
vms "a failing row in VM 1 of two" a:FAIL,unsafe:ok,rc=1 b:ok,c:ok,rc=0
judged "a failing row in VM 1 of two" 1 "FAIL: a: broken"
vms "a row that no VM was given" a:ok,unsafe:ok,rc=0 b:ok,rc=0
judged "a row that no VM was given" 1 "FAIL: c: never run, or its result never read"
vms "a VM stopped before its end" a:ok,unsafe:ok,rc=0 b:ok,c:ok,rc=none
judged "a VM stopped before its end" 1 "FAIL: VM 2 did not get to its end; the rows it finished said:" \
	"ok: b: fine" "booted"
vms "a VM with a status and an empty log" a:ok,unsafe:ok,rc=0 b:ok,c:ok,rc=empty
judged "a VM with a status and an empty log" 1 \
	"FAIL: VM 2 ended with status 1 and an empty log; the rows it finished said:" "ok: c: fine" "booted"
vms "a row that hung" hung:a,unsafe:ok,rc=1 b:ok,rc=1
judged "a row that hung" 1 "FAIL: a: a run hung in twelve" \
	"FAIL: a run hung in the rows a (see above): no VM took a row after it" \
	"FAIL: c: never run, as a row hung before"

# --- CI ----------------------------------------------------------------------

# A copy of .ci/run in a tree whose steps are stand-ins: nothing is
# installed, cmake and ctest do nothing, and each step fails where
# $FAIL names it: tests, skips, asan, fuzz, lint or package.
ci=$root/ci
mkdir -p "$ci/.ci" "$ci/tests" "$ci/bin" "$ci/cache/renpairs/zig-0.11.0"
cp "$src/.ci/run" "$ci/.ci/run"
printf '%s\n' 'zigdir=$XDG_CACHE_HOME/renpairs/zig-0.11.0' >"$ci/.ci/install"
stand() {
	printf '#!/bin/sh\n%s\n' "$2" >"$1" && chmod +x "$1"
}
stand "$ci/cache/renpairs/zig-0.11.0/zig" 'echo 0.11.0'
stand "$ci/bin/cmake" 'case "$*" in
*"--preset asan"*) [ "$FAIL" != asan ] ;;
*"--build --preset fuzz"*) mkdir -p build-fuzz/tests &&
	printf "#!/bin/sh\n[ \"\$FAIL\" != fuzz ]\n" >build-fuzz/tests/fuzz_count &&
	chmod +x build-fuzz/tests/fuzz_count ;;
esac'
stand "$ci/bin/ctest" 'case "$*" in *"--preset asan"*) [ "$FAIL" != asan ] ;; *) [ "$FAIL" != tests ] ;; esac'
stand "$ci/tests/skipped.sh" '[ "$FAIL" != skips ]'
stand "$ci/.ci/lint" '[ "$FAIL" != lint ]'
stand "$ci/.ci/package" '[ "$FAIL" != package ]'

# ran FAILING STEP-VERDICT...: CI with the step FAILING failing, or none:
# its status not 0 where one fails, and each verdict line said.
ran() {
	n=$((n + 1))
	step=$1 out=$root/ci.$1.out
	shift
	rm -rf "$ci/build" "$ci/build-fuzz"
	(cd "$ci" && FAIL=$step XDG_CACHE_HOME=$ci/cache PATH=$ci/bin:$PATH sh .ci/run) >"$out" 2>&1
	rc=$?
	if { [ "$step" = none ] && [ $rc -ne 0 ]; } || { [ "$step" != none ] && [ $rc -eq 0 ]; }; then
		bad "CI, $step failing" "status $rc: $(grep '^CI: ' "$out" || tail -n 5 "$out")"
		return
	fi
	for line; do
		grep -qxF -- "$line" "$out" || {
			bad "CI, $step failing" "did not say \"$line\": $(grep '^CI: ' "$out")"
			return
		}
	done
	ok "CI, $step failing: status $rc, and said so"
}
rest="CI: the sanitizers, the fuzzer, the analysis and the packages"
ran none "CI: the README's test command: passed" "CI: the skip report: passed" "$rest: passed"
ran tests "CI: the README's test command: FAILED" "CI: the skip report: passed" "$rest: passed"
ran skips "CI: the README's test command: passed" "CI: the skip report: FAILED" "$rest: passed"
ran asan "CI: failed: the sanitizers" "$rest: FAILED" "CI: the README's test command: passed"
ran fuzz "CI: failed: the fuzzer" "$rest: FAILED"
ran lint "CI: failed: the analysis" "$rest: FAILED"
ran package "CI: failed: the packages" "$rest: FAILED"

tally
