#!/bin/sh
# The other Linux builds: static ones for every CPU that Debian ships,
# cross-built with zig and musl or with Debian's cross g++, and one
# against glibc 2.17 for x86-64. Each is checked from outside (its CPU,
# its float ABI on ARM, static or not, the newest glibc symbol it needs)
# and then runs the end-to-end scenarios under the CPU's qemu-user, as
# the oldest CPU of its Debian port.
#
#   linux.sh SOURCE BUILD [PRESET...]
#
# With PRESETs, only those. Exits 77, reported as skipped, where zig (on
# PATH, or $ZIG), a cross g++, a qemu-user, file, readelf or objdump is
# missing; in CI that is a failure.
set -u
src=$1 bin=$2
shift 2

. "$src/tests/lib.sh"
crossflags
needs "${ZIG:-zig}" qemu-x86_64 qemu-aarch64 qemu-i386 qemu-arm qemu-ppc64le qemu-s390x \
	qemu-mips64el qemu-mipsel qemu-riscv64 arm-linux-gnueabihf-g++ \
	arm-linux-gnueabi-g++ s390x-linux-gnu-g++ file readelf objdump

# linux PRESET KIND ABI LINK RUNNER CPU: build one, inspect it (file
# says KIND and LINK, and on ARM readelf's flags say ABI), and run the
# scenarios with it under qemu-user RUNNER, as the CPU that qemu calls
# CPU. What it finds goes to $bin/PRESET.out, the scenarios' tally to
# $bin/PRESET.e2e.
linux() {
	dir=$bin/$1
	rm -f "$dir.e2e"
	cmake --preset "$1" -S "$src" -B "$dir" >/dev/null || { echo "FAIL: $1: cannot configure"; return 1; }
	cmake --build "$dir" --target renpairs >/dev/null || { echo "FAIL: $1: cannot build"; return 1; }
	exe=$dir/renpairs
	kind=$(file -b "$exe")
	case $kind in
	*"$2"*) echo "ok: $1: $kind" ;;
	*) echo "FAIL: $1: not $2: $kind"; return 1 ;;
	esac
	case $kind in
	*"$4"*) ;;
	*) echo "FAIL: $1: not $4"; return 1 ;;
	esac
	if [ "$3" != - ]; then
		flags=$(readelf -h "$exe" | sed -n 's/^ *Flags: *//p')
		case $flags in
		*"$3"*) echo "ok: $1: $flags" ;;
		*) echo "FAIL: $1: not $3: $flags"; return 1 ;;
		esac
	fi
	# The newest glibc symbol that a dynamic build needs.
	case $kind in
	*dynamically*)
		newest=$(objdump -T "$exe" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
		case $newest in
		GLIBC_2.[0-9] | GLIBC_2.1[0-7] | GLIBC_2.[0-9].*) echo "ok: $1: needs $newest at most" ;;
		*) echo "FAIL: $1: needs $newest, newer than GLIBC_2.17"; return 1 ;;
		esac
		;;
	esac
	QEMU_CPU=$6 sh "$src/tests/e2e.sh" "$5" "$exe" >"$dir.e2e" 2>&1
}

# Every build, each in a line, all built and run at once, each in a
# process of its own, and each run as the oldest CPU that its Debian
# port supports, as far as qemu can be that CPU: its scenarios then show
# that the build takes no instruction that such a CPU lacks. qemu cannot
# be a z196, the s390x port's oldest, and is its own base model there.
#   preset | what file says of its CPU | ARM float ABI | the qemu that runs it | as what CPU
ran=''
while read -r preset cpu abi runner floor; do
	[ -n "$preset" ] || continue
	if [ $# -gt 0 ]; then
		case " $* " in *" $preset "*) ;; *) continue ;; esac
	fi
	cpu=$(echo "$cpu" | tr _ ' ')
	case $preset in
	*glibc*) link="dynamically linked" ;;
	*) link="statically linked" ;;
	esac
	linux "$preset" "$cpu" "$abi" "$link" "$runner" "$floor" </dev/null >"$bin/$preset.out" 2>&1 &
	ran="$ran $preset"
done <<EOF
linux-musl-x64      x86-64                                                -           qemu-x86_64   qemu64
linux-musl-arm64    ARM_aarch64                                           -           qemu-aarch64  cortex-a53
linux-glibc2.17-x64 x86-64                                                -           qemu-x86_64   qemu64
linux-i386          Intel_80386                                           -           qemu-i386     pentium2
linux-armhf         ARM,_EABI5                                            hard-float  qemu-arm      cortex-a8
linux-armel         ARM,_EABI5                                            soft-float  qemu-arm      arm926
linux-ppc64el       64-bit_PowerPC_or_cisco_7500,_OpenPOWER_ELF_V2_ABI    -           qemu-ppc64le  power8
linux-s390x         64-bit_MSB_executable,_IBM_S/390                      -           qemu-s390x    qemu
linux-mips64el      64-bit_LSB_executable,_MIPS,_MIPS64                   -           qemu-mips64el MIPS64R2-generic
linux-mipsel        32-bit_LSB_executable,_MIPS,_MIPS32                   -           qemu-mipsel   24Kf
linux-riscv64       64-bit_LSB_executable,_UCB_RISC-V,_RVC,_double-float  -           qemu-riscv64  rv64
EOF
wait
failed=0
for preset in $ran; do
	grep -E '^(ok|FAIL): ' "$bin/$preset.out"
	grep -q '^FAIL: ' "$bin/$preset.out" && failed=1
	if [ -f "$bin/$preset.e2e" ]; then
		echo "$preset, end to end:"
		sed 's/^/    /' "$bin/$preset.e2e"
		tail -n 1 "$bin/$preset.e2e" | grep -q ' 0 failed$' || failed=1
	else
		failed=1
		tail -n 20 "$bin/$preset.out"
	fi
done
[ $failed -eq 0 ]
