#!/bin/sh
# The kernel's own filesystems that this machine's kernel may lack (NFS,
# SMB, 9p, vfat, exfat, f2fs, casefolding, udf, jfs, nilfs2, minix, and
# dm-flakey for a power cut): the matrix's rows for them, with its
# scenarios, run in a VM of Debian's own kernel under qemu (TCG). The
# guest's root is this machine's, read only, under a tmpfs that takes its
# writes, so every tool installed here is there too; its daemons and
# mounts die with it. In the first VM, the explorer's nfs3 row must also
# fail on a renamer that is unsafe in a known way (unsafe.sh).
#
#   kernel.sh SOURCE RENPAIRS UNIT-TESTS EXPLORE LIKE UNSAFE [NAME...]
#
# With NAMEs, only those rows. The kernel is the one that .ci/kernel
# fetches and unpacks into ${XDG_CACHE_HOME:-~/.cache}/renpairs/kernel.
# Exits 77, reported as skipped, without root, qemu-system-x86_64, a
# static busybox, cpio, gzip, file, strace, perl, modprobe or that
# kernel; in CI that is a failure. A row whose own tools are missing is
# skipped alone, in the VM, and said (filesystems.sh). Stopped by a
# signal, or ending for any reason, it stops its VMs and removes what it
# made.
#
# Two settings, for the tests of this test:
# - RENPAIRS_GUEST: what the guest runs in place of the rows (vmstop.sh);
# - RENPAIRS_JUDGE: a folder that holds what VMs left, as a run leaves it
#   in its scratch folder, which is judged, and no VM is started
#   (verdicts.sh).
set -u
src=$(realpath "$1") prog=$(realpath "$2") unit=$3 explore=$4 like=$5 unsafe=$6
shift 6
[ "$unit" = none ] || unit=$(realpath "$unit")
[ "$explore" = none ] || explore=$(realpath "$explore")
[ "$like" = none ] || like=$(realpath "$like")
[ "$unsafe" = none ] || unsafe=$(realpath "$unsafe")
. "$src/tests/lib.sh"

# The rows that must run, and must be seen to: those named, or every row
# that docs/safety.md's table says runs in the VM, a list kept apart from
# the one that picks them, and the unsafe renamer's row. The rows picked:
# those named, or the VM's rows of the matrix.
named=$#
# shellcheck disable=SC2016 # backquotes, not an expansion
want=${*:-$(sed -n 's/^| `\([^`]*\)` | in the VM: .*/\1/p' "$src/docs/safety.md") unsafe}
# shellcheck disable=SC2046 # the names, a word each
[ $# -gt 0 ] || set -- $(awk '$3 ~ /(^|,)vm(,|$)/ { print $1 }' "$src/tests/filesystems.sh")

# judge: what each VM under $root said, a VM a folder N: its guest's log,
# status and row logs in N/share, its console in N/console.log; and the
# rows that must have been seen. A VM that never got to its end (stopped
# by its bound, or its guest failed), or that ended with an empty log,
# shows the rows it finished, each with what it said, and its console's
# last lines. Where a row hung, the VMs took no row after it: those rows
# are said never to have run for that. Its status: 0 where every VM ended
# well and every row that must was seen.
judge() {
	status=0
	: >"$root/said"
	for sh in "$root"/[0-9]*/share; do
		v=${sh%/share}
		v=${v##*/}
		if [ -s "$sh/guest.log" ] && [ -f "$sh/guest.rc" ]; then
			tee -a "$root/said" <"$sh/guest.log"
			[ "$(cat "$sh/guest.rc")" = 0 ] || status=1
			continue
		fi
		if [ -f "$sh/guest.rc" ]; then
			echo "FAIL: VM $v ended with status $(cat "$sh/guest.rc") and an empty log; the rows it finished said:"
		else
			echo "FAIL: VM $v did not get to its end; the rows it finished said:"
		fi
		cat "$sh"/rows/*.log 2>/dev/null | tee -a "$root/said"
		echo "and its console's last lines:"
		tail -n 30 "$root/$v/console.log" 2>/dev/null
		status=1
	done
	hung=$(find "$root/queue/.hung" -mindepth 1 -maxdepth 1 -exec basename {} \; 2>/dev/null | sort | tr '\n' ' ')
	if [ -n "$hung" ]; then
		echo "FAIL: a run hung in the rows $hung(see above): no VM took a row after it"
		status=1
	fi
	# Every row that must run ran, in some VM, and its result was read.
	for row in $want; do
		grep -q -e "^ok: $row: " -e "^FAIL: $row: " -e "^skipped: $row: " "$root/said" && continue
		if [ -n "$hung" ]; then
			echo "FAIL: $row: never run, as a row hung before"
		else
			echo "FAIL: $row: never run, or its result never read"
		fi
		status=1
	done
	return $status
}
if [ -n "${RENPAIRS_JUDGE-}" ]; then
	root=$RENPAIRS_JUDGE
	judge
	exit
fi

[ "$(id -u)" = 0 ] || skip "needs root"
needs qemu-system-x86_64 busybox cpio gzip modprobe file strace perl
file -L "$(command -v busybox)" | grep -q 'statically linked' || skip "busybox is not the static one (busybox-static)"
kdir=${XDG_CACHE_HOME:-$HOME/.cache}/renpairs/kernel
ver=
for m in "$kdir"/lib/modules/*; do [ -d "$m" ] && ver=${m##*/}; done
if [ -z "$ver" ] || [ ! -f "$kdir/boot/vmlinuz-$ver" ]; then
	skip "no kernel in $kdir: apt-get update, then sh .ci/kernel fetches it"
fi
scratch kernel
# Each VM runs under a timeout of its own, in a process group of its
# own, which no signal to this test's group reaches: stopped by a
# signal, or ending for any reason, the test stops each (the timeout
# hands the signal on to qemu) and waits for it, before what it made is
# removed.
stopvms() {
	for p in "$root"/[0-9]*/vm.pid; do
		[ -f "$p" ] && kill -TERM "$(cat "$p")" 2>/dev/null
	done
	for p in "$root"/[0-9]*/vm.pid; do
		[ -f "$p" ] || continue
		i=0
		while kill -0 "$(cat "$p")" 2>/dev/null && [ $i -lt 300 ]; do
			sleep 0.1
			i=$((i + 1))
		done
		kill -KILL "-$(cat "$p")" 2>/dev/null
		rm -f "$p"
	done
}
trap 'stopvms; release "$root"; rm -rf "$root"' EXIT
trap 'exit 1' INT TERM HUP

# The initramfs: busybox, the modules that reach the root (virtio, 9p,
# overlay), and an init that mounts this machine's root read only under
# a tmpfs, binds the kernel's modules where modprobe looks, and runs
# /share/guest.sh in it. Then the VM powers off. Nothing of this
# machine's is hidden, /tmp neither, where the sources and the build may
# be: the guest's scratch folder is /run/tmp. The root is read with the
# guest's cache (cache=loose), as nothing there changes while the VM
# runs: every program that a row starts is then looked up and read from
# the host once, not at each start.
ir=$root/initramfs
mkdir -p "$ir/bin" "$ir/m" "$ir/proc" "$ir/sys" "$ir/dev" "$ir/host" "$ir/up" "$ir/new"
cp "$(command -v busybox)" "$ir/bin/busybox"
for m in virtio_pci 9pnet_virtio 9p overlay; do
	modprobe -d "$kdir" -S "$ver" --show-depends $m
done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' >"$root/modules"
while read -r f; do cp "$f" "$ir/m/" && basename "$f"; done <"$root/modules" >"$ir/m/order"
cat >"$ir/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read -r m; do insmod /m/\$m; done </m/order
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /host
mount -t tmpfs -o size=4g tmpfs /up
mkdir -p /up/u /up/w
mount -t overlay overlay -o lowerdir=/host,upperdir=/up/u,workdir=/up/w /new
mkdir -p /new/share /new/lib/modules/$ver
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /new/share
mount --bind /new$kdir/lib/modules/$ver /new/lib/modules/$ver
exec chroot /new /bin/sh -c 'mount -t proc proc /proc; mount -t sysfs sys /sys;
	mount -t devtmpfs dev /dev; mount -t tmpfs tmpfs /run; mkdir /run/tmp;
	sh /share/guest.sh >/share/guest.log 2>&1; echo \$? >/share/guest.rc; sync;
	echo o >/proc/sysrq-trigger'
INIT
chmod +x "$ir/init"
(cd "$ir" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$root/initrd.gz" || exit 1

# The VM's rows of the matrix, or those named, in as many VMs at once as
# the cores allow: one of two CPUs for every four cores, up to four. The
# guest's CPU is emulated, and slow, and more VMs slowed each other more
# than they helped: on 15 cores one VM alone ran the rows in 13 min, 3
# at once in 5 min 40 s, 5 at once in 5 to 8 min. The VMs share a queue
# of the rows, and each runs the next row that none has taken yet, until
# none is left.
vms=$(($(nproc) / 4))
# Each VM is bounded within CTest's limit for the test.
limit=3540
[ $vms -ge 1 ] || vms=1
[ $vms -le 4 ] || vms=4
[ $vms -le $# ] || vms=$#
# With one VM, on a machine of fewer than 8 cores, every row runs in it,
# one after another: each does lighter work there (see filesystems.sh),
# every check still made.
light=
[ $vms -gt 1 ] || [ $# -le 4 ] || light=1
mkdir "$root/queue"

# The guest's part of what must be seen: in VM 1, unless rows were named,
# the explorer's nfs3 row on the unsafe renamer, in a queue of its own.
unsafecheck() {
	cat <<GUEST
if RENPAIRS_QUEUE=/run/unsafe RENPAIRS_WAYS=unlink sh "$src/tests/unsafe.sh" "$unsafe" "$src/docs/safety.md" "$explore" "$like" nfs3 >/run/unsafe.log 2>&1; then
	echo "ok: unsafe: the explorer's nfs3 row fails on an unsafe renamer: \$(grep '^ok: ' /run/unsafe.log | head -n 1)"
else
	echo "FAIL: unsafe: the explorer's nfs3 row does not fail on an unsafe renamer:"
	tail -n 20 /run/unsafe.log
	status=1
fi
GUEST
}

# vm N ROWS: boot VM N, which runs rows of the matrix from ROWS as the
# queue gives them; what it said and its status go to $root/N.
vm() {
	sh=$root/$1/share
	mkdir -p "$sh" "$root/$1/ninep"
	{
		echo "export PATH=/usr/sbin:/usr/bin:/sbin:/bin TMPDIR=/run/tmp RENPAIRS_VM=1 RENPAIRS_QUEUE=/run/queue RENPAIRS_ROWLOGS=/share/rows ${light:+RENPAIRS_LIGHT=1} ${CI:+CI=$CI}"
		echo "mkdir -p /share/rows"
		if [ -n "${RENPAIRS_GUEST-}" ]; then
			echo "$RENPAIRS_GUEST"
		else
			cat <<GUEST
busybox ip link set lo up
modprobe -a loop fuse dm_mod dm_flakey veth
mkdir /run/queue && mount -t 9p -o trans=virtio,version=9p2000.L queue /run/queue
status=0
GUEST
			[ "$1" != 1 ] || [ "$named" -gt 0 ] || unsafecheck
			echo "sh \"$src/tests/filesystems.sh\" \"$prog\" \"$unit\" \"$src/docs/safety.md\" \"$explore\" \"$like\" $2 || status=1"
			echo "exit \$status"
		fi
	} >"$sh/guest.sh"
	timeout -k 10 $((limit - 60)) qemu-system-x86_64 -accel tcg -m 1536M -smp 2 -nographic -no-reboot \
		-kernel "$kdir/boot/vmlinuz-$ver" -initrd "$root/initrd.gz" \
		-append "console=ttyS0 quiet panic=-1" \
		-virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
		-virtfs "local,path=$sh,mount_tag=share,security_model=none,multidevs=remap" \
		-virtfs "local,path=$root/$1/ninep,mount_tag=ninep,security_model=none,multidevs=remap" \
		-virtfs "local,path=$root/queue,mount_tag=queue,security_model=none,multidevs=remap" \
		</dev/null >"$root/$1/console.log" 2>&1 &
	echo $! >"$root/$1/vm.pid"
	wait $!
	rm -f "$root/$1/vm.pid"
}
v=1
while [ $v -le $vms ]; do
	mkdir -p "$root/$v"
	vm $v "$*" &
	v=$((v + 1))
done
wait
judge
