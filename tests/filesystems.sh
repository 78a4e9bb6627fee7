#!/bin/sh
# Every filesystem renpairs may meet, each made and mounted here for the
# run: small images on loop devices, kernel and FUSE filesystems, and
# sshfs and SMB through servers of this test's own on 127.0.0.1. On each
# the same scenarios run, and one line says how it went: "ok: NAME: …",
# or a "FAIL: NAME: …" line for each thing that went wrong.
#
#   filesystems.sh RENPAIRS UNIT-TESTS SAFETY EXPLORE LIKE [NAME...]
#
# UNIT-TESTS is the unit test binary, or "none" where it was not built;
# SAFETY the document whose table lists the matrix; EXPLORE the explorer
# of every moment of a run (explore.cpp), and LIKE the lstat shim that
# it preloads (likeshim.cpp), each "none" where it was not built.
#
# With NAMEs, only those. Exits 77, reported as skipped, without root,
# /dev/fuse, a loop device or strace; a filesystem whose tools are
# missing is skipped alone. In CI either is a failure.
set -u
prog=$(realpath "$1") unit=$2 readme=$(realpath "$3") explore=$4 like=$5
[ "$unit" = none ] || unit=$(realpath "$unit")
[ "$explore" = none ] || explore=$(realpath "$explore")
[ "$like" = none ] || like=$(realpath "$like")
shift 5
. "$(dirname "$0")/lib.sh"
canmount
# sshfs and SMB reach servers on 127.0.0.1: where the loopback is down
# (a build with no network), the rows run in a network namespace of
# their own, whose loopback is up.
if ! loopback && [ -z "${RENPAIRS_NETNS-}" ] && command -v ip >/dev/null; then
	RENPAIRS_NETNS=1 exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
		sh "$0" "$prog" "$unit" "$readme" "$explore" "$like" "$@"
fi
scratch filesystems
# LeakSanitizer cannot run under ptrace, in a sanitizer build.
# The shim is preloaded ahead of the sanitizer's runtime.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0"
export ASAN_OPTIONS

# The matrix: each filesystem, how our ren renames there, and what else
# it is. The way is the calls that one rename takes once the run has
# learned the filesystem: "flag" one renameat2 with RENAME_NOREPLACE,
# "link" a link and an unlink, "check" an lstat and a plain rename.
# Traits, a comma between two, each matched whole, never as a part of
# another: "ro" read-only, "nolinks" no hard links, "caseless" names that
# differ only in case are one name, "noident" each name shows an inode
# number of its own, so that two names of one file cannot be told from
# two files, "explore" where the explorer tries every moment of a run,
# "server" a kernel's client of a server elsewhere whose link goes by the
# file handle that its cache holds (NFS, 9p): each look that a removal
# rests on is asked of the server, the folder opened before the link and
# after it (two calls each), and both names looked at after it, 8 calls
# a rename, and 6 more a half-done move (the folder opened before the
# link that fails, before the first look at both names, and before the
# last check);
# "union" a union of folders whose branches may all be written (see
# trust.cpp), where a name may stand on more than one branch,
# "branches" a union of two ext4 volumes whose inode numbers
# it shows as they are, where two files may show one number, "vm" one of
# the kernel's own that this machine's kernel may lack, run by the kernel
# test in a VM of Debian's kernel, where RENPAIRS_VM is set, "nosymlinks"
# no symbolic links, "oneopen" one inode number for two names of one
# file, but the second name may not be opened while the first is open:
# the kernel's SMB client with serverino asks for one lease for both
# names, and samba refuses it for the second path (EINVAL), so that the
# bytes cannot be compared, and both names are kept; "cut"
# a volume under dm-flakey, where the power is cut mid-run: its only
# scenario; "inodes" inode numbers that name one file each, so that a
# half-done move is proved by the lstats alone, with no byte read: the
# type of its mount is in trust.cpp's list (the kernel's local disk
# filesystems: not tmpfs, whose 32-bit numbers may repeat, nor NFS, whose
# export may reach into a second filesystem), which each row checks.
#   name | way | traits | the tools it needs
matrix='
ext4            flag  inodes,explore    mkfs.ext4
xfs             flag  inodes            mkfs.xfs
btrfs           flag  inodes            mkfs.btrfs
tmpfs           flag  explore           -
overlayfs       flag  -                 -
squashfs        flag  ro                mksquashfs
bindfs          link  explore           bindfs
bindfs-moved    link  explore           bindfs,mkfs.ext4
exfat-fuse      check nolinks,caseless,explore mkfs.exfat,mount.exfat-fuse
fusefat         check nolinks,caseless  mkfs.fat,fusefat
ntfs-3g         link  explore           mkntfs,ntfs-3g
lowntfs-3g      link  caseless          mkntfs,lowntfs-3g
fuse2fs         link  explore           mkfs.ext4,fuse2fs
sshfs           link  noident           sshfs,ssh-keygen,/usr/sbin/sshd
smbnetfs        check nolinks,caseless  smbnetfs,smbpasswd,/usr/sbin/smbd
mergerfs        check union,noident     mergerfs
mergerfs-ino    check union,branches,explore mergerfs,mkfs.ext4,debugfs
mergerfs-exfat  check union,noident,caseless mergerfs,mkfs.exfat,mount.exfat-fuse
unionfs-fuse    check union,noident     unionfs-fuse
unionfs-ino     check union,branches    unionfs-fuse,mkfs.ext4,debugfs
fuse-overlayfs  flag  -                 fuse-overlayfs
gocryptfs       flag  -                 gocryptfs
nfs3            link  vm,server,explore rpc.nfsd,exportfs,rpcbind,mount.nfs
nfs4.2          link  vm,server,explore rpc.nfsd,exportfs,rpcbind,mount.nfs
smb3            flag  vm,caseless,oneopen,nosymlinks,explore mount.cifs,smbpasswd,/usr/sbin/smbd
smb3-noserverino flag vm,caseless,noident,nosymlinks mount.cifs,smbpasswd,/usr/sbin/smbd
9p              link  vm,server,explore -
vfat            flag  vm,nolinks,caseless mkfs.vfat
exfat           flag  vm,nolinks,caseless mkfs.exfat
f2fs            flag  vm,inodes         mkfs.f2fs
f2fs-casefold   flag  vm,caseless,inodes mkfs.f2fs,chattr
ext4-casefold   flag  vm,caseless,inodes mkfs.ext4,chattr
udf             flag  vm                mkudffs
jfs             flag  vm,inodes         mkfs.jfs
nilfs2          flag  vm,inodes         mkfs.nilfs2
minix           flag  vm                mkfs.minix
ext4-cut        flag  vm,cut,inodes          mkfs.ext4,dmsetup
xfs-cut         flag  vm,cut,inodes          mkfs.xfs,dmsetup
btrfs-cut       flag  vm,cut,inodes          mkfs.btrfs,dmsetup
f2fs-cut        flag  vm,cut,inodes          mkfs.f2fs,dmsetup
'

# A port that nothing on this machine listens on, from the kernel's
# table of TCP sockets, and that no other row running at the same time
# picks: each starts looking at a place of its own.
port() {
	p=$((20000 + ($$ + $(echo "$fs" | cksum | cut -d' ' -f1)) % 20000))
	while grep -q ":$(printf '%04X' $p) " /proc/net/tcp 2>/dev/null; do
		p=$((p + 1))
	done
	echo $p
}

# An image of $2 bytes at $root/$1.img, on a loop device: prints it.
loop() {
	truncate -s "$2" "$root/$1.img" && losetup -f --show "$root/$1.img"
}

# Two ext4 volumes, mounted at $1/a and $1/b, their images in $1, which
# hold collide()'s pairs: in each folder cN, a file of a's at 01.in and
# keep.a, and one of b's at .1.in and keep.b. b is made a copy of a, and
# its names moved with debugfs, which leaves the inode as it was: the two
# files agree on their inode number, size and times to the nanosecond.
# Then b's is made to differ from a's, in c1 in its bytes past the first
# 16 KiB (written into its block in the image), and in c2 in its owner
# and mode.
branches() {
	mkdir -p "$1/a" "$1/b" && truncate -s 32M "$1/a.img" && mkfs.ext4 -q -b 4096 "$1/a.img" &&
		mount -o loop "$1/a.img" "$1/a" || return 1
	for c in c1 c2; do
		mkdir "$1/a/$c" && collided 01.in >"$1/a/$c/01.in" && chmod 600 "$1/a/$c/01.in" &&
			ln "$1/a/$c/01.in" "$1/a/$c/keep.a" || return 1
	done
	umount "$1/a" && cp "$1/a.img" "$1/b.img" || return 1
	for c in c1 c2; do
		printf '%s\n' "ln $c/01.in $c/.1.in" "unlink $c/01.in" "ln $c/keep.a $c/keep.b" "unlink $c/keep.a"
	done >"$1/b.debugfs"
	printf '%s\n' "sif c2/.1.in uid 65534" "sif c2/.1.in gid 65534" "sif c2/.1.in mode 0100644" >>"$1/b.debugfs"
	debugfs -w -f "$1/b.debugfs" "$1/b.img" >"$1/b.debugfs.log" 2>&1 || return 1
	# The block of bytes 16384 on, where "01.in" begins 17 bytes in.
	block=$(debugfs -R "bmap c1/.1.in 4" "$1/b.img" 2>/dev/null) &&
		printf other | dd of="$1/b.img" bs=1 seek=$((block * 4096 + 17)) conv=notrunc 2>/dev/null &&
		mount -o loop "$1/a.img" "$1/a" && mount -o loop "$1/b.img" "$1/b"
}

# What a file of collide()'s holds: 16 KiB and more of dots, then $1.
collided() {
	head -c 16400 /dev/zero | tr '\0' .
	printf '\n%s\n' "$1"
}

# answers PORT PID LOG: wait until the server of pid PID listens on
# 127.0.0.1:PORT, for as long as it lives: however busy the machine, a
# server that is still starting is waited for. One that is gone, or that
# has not listened within 10 minutes (hung), fails, with the end of its
# LOG. The server is known by its pid, not by a pattern of its command
# line, which a path's own characters (a + in TMPDIR) would change.
answers() {
	i=0
	until grep -q ":$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; do
		if [ $i -ge 6000 ] || ! kill -0 "$2" 2>/dev/null; then
			echo "the server of pid $2 never listened on port $1; its log said:"
			tail -n 20 "$3" 2>/dev/null
			return 1
		fi
		sleep 0.1
		i=$((i + 1))
	done
}

# sshd on 127.0.0.1, with a host key and a client key made for the run,
# serving root's files; its pid goes to $srv/sshd.pid, which the row's
# end stops, or lib.sh's release() at the latest. Each row's servers are
# in a folder of its own, $srv.
sshserver() {
	s=$srv/ssh
	mkdir -p "$s" /run/sshd
	ssh-keygen -q -t ed25519 -N '' -f "$s/host" && ssh-keygen -q -t ed25519 -N '' -f "$s/id" || return 1
	cp "$s/id.pub" "$s/authorized"
	sshport=$(port)
	cat >"$s/config" <<-EOF
	ListenAddress 127.0.0.1
	Port $sshport
	HostKey $s/host
	AuthorizedKeysFile $s/authorized
	PermitRootLogin prohibit-password
	PasswordAuthentication no
	StrictModes no
	Subsystem sftp internal-sftp
	PidFile none
	EOF
	/usr/sbin/sshd -D -f "$s/config" -E "$s/log" </dev/null >/dev/null 2>&1 &
	echo $! >"$srv/sshd.pid"
	answers "$sshport" $! "$s/log"
}

# smbd on 127.0.0.1, sharing $srv/share with a user and password made
# for the run; smbnetfs, with a home of its own, mounts the network, where
# the share is HOST:PORT/share.
smbserver() {
	s=$srv/smb
	mkdir -p "$s/lock" "$s/state" "$s/cache" "$s/private" "$s/ncalrpc" "$s/home/.smb" "$srv/share"
	smbport=$(port)
	pw=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
	cat >"$s/smb.conf" <<-EOF
	[global]
	interfaces = 127.0.0.1
	bind interfaces only = yes
	smb ports = $smbport
	disable netbios = yes
	lock directory = $s/lock
	state directory = $s/state
	cache directory = $s/cache
	private dir = $s/private
	pid directory = $s
	ncalrpc dir = $s/ncalrpc
	log file = $s/log
	passdb backend = tdbsam:$s/private/passdb.tdb
	server role = standalone server
	map to guest = never
	[share]
	path = $srv/share
	read only = no
	EOF
	printf '%s\n%s\n' "$pw" "$pw" | smbpasswd -c "$s/smb.conf" -s -a root >/dev/null || return 1
	# In a session of its own, which smbd makes none of in the
	# foreground: its parent signals its process group as it ends.
	setsid /usr/sbin/smbd -F --no-process-group -s "$s/smb.conf" </dev/null >/dev/null 2>&1 &
	echo $! >"$srv/smbd.pid"
	answers "$smbport" $! "$s/log" || return 1
	cp "$s/smb.conf" "$s/home/.smb/smb.conf"
	cat >"$s/home/.smb/smbnetfs.conf" <<-EOF
	auth "127.0.0.1" "root" "$pw"
	smb_query_browsers "false"
	show_hidden_hosts "true"
	EOF
	chmod 600 "$s/home/.smb/smbnetfs.conf"
}

# mnt NAME DIR: make filesystem NAME and mount it at DIR, where the
# scenarios then make their files; returns non-zero when that failed.
# What a daemon or a server serves is kept in $below: the folder beneath
# a FUSE daemon, the branches of a union, an export.
mnt() {
	below=$root/$1.src srv=$root/$1.srv
	case $1 in
	ext4) dev=$(loop "$1" 32M) && mkfs.ext4 -q "$dev" && mount "$dev" "$2" ;;
	xfs) dev=$(loop "$1" 320M) && mkfs.xfs -q "$dev" && mount "$dev" "$2" ;;
	btrfs) dev=$(loop "$1" 128M) && mkfs.btrfs -q "$dev" && mount "$dev" "$2" ;;
	tmpfs) mount -t tmpfs -o size=16m tmpfs "$2" ;;
	overlayfs)
		mkdir -p "$below/lower" "$below/upper" "$below/work" &&
			mount -t overlay overlay -o "lowerdir=$below/lower,upperdir=$below/upper,workdir=$below/work" "$2" ;;
	squashfs)
		# Made with its files, as a read-only volume comes.
		mkdir -p "$below/1" && for f in $(pairs 1 3); do echo "$f" >"$below/1/$f"; done &&
			mksquashfs "$below" "$root/$1.img" -quiet -no-progress >/dev/null &&
			dev=$(losetup -f --show -r "$root/$1.img") && mount -r "$dev" "$2" ;;
	bindfs) mkdir -p "$below" && bindfs "$below" "$2" ;;
	bindfs-moved)
		# bindfs made first, then moved over an ext4 volume: the table
		# of mounts lists ext4 last at that path, but what is there is
		# bindfs.
		mkdir -p "$below" "$2.over" && bindfs "$below" "$2.over" &&
			dev=$(loop "$1" 32M) && mkfs.ext4 -q "$dev" && mount "$dev" "$2" &&
			mount --move "$2.over" "$2" && rmdir "$2.over" ;;
	exfat-fuse) dev=$(loop "$1" 16M) && mkfs.exfat "$dev" >/dev/null && mount.exfat-fuse "$dev" "$2" ;;
	fusefat) truncate -s 16M "$root/$1.img" && mkfs.fat "$root/$1.img" >/dev/null && fusefat -o rw+ "$root/$1.img" "$2" ;;
	ntfs-3g) dev=$(loop "$1" 16M) && mkntfs -F -q -f "$dev" && ntfs-3g "$dev" "$2" ;;
	lowntfs-3g) dev=$(loop "$1" 16M) && mkntfs -F -q -f "$dev" && lowntfs-3g -o ignore_case "$dev" "$2" ;;
	fuse2fs) truncate -s 32M "$root/$1.img" && mkfs.ext4 -q "$root/$1.img" && fuse2fs -o fakeroot "$root/$1.img" "$2" >/dev/null ;;
	sshfs)
		mkdir -p "$below" && sshserver &&
			sshfs -p "$sshport" -o "IdentityFile=$srv/ssh/id,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes" \
				"root@127.0.0.1:$below" "$2" ;;
	smbnetfs)
		smbserver && mkdir -p "$root/smbnet" &&
			HOME=$srv/smb/home smbnetfs "$root/smbnet" &&
			wait_for "$root/smbnet/127.0.0.1:$smbport/share" &&
			ln -s "$root/smbnet/127.0.0.1:$smbport/share" "$2.link" ;;
	mergerfs) mkdir -p "$below/a" "$below/b" && mergerfs "$below/a:$below/b" "$2" ;;
	mergerfs-exfat)
		# The second branch an exFAT volume, where no file has a link.
		mkdir -p "$below/a" "$below/b" && dev=$(loop "$1" 32M) && mkfs.exfat "$dev" >/dev/null &&
			mount.exfat-fuse "$dev" "$below/b" && mergerfs "$below/a:$below/b" "$2" ;;
	mergerfs-ino) branches "$below" && mergerfs -o use_ino,inodecalc=passthrough,minfreespace=0 "$below/a:$below/b" "$2" ;;
	unionfs-fuse) mkdir -p "$below/rw" "$below/ro" && unionfs-fuse -o cow "$below/rw=RW:$below/ro=RO" "$2" ;;
	unionfs-ino) branches "$below" && unionfs-fuse -o use_ino,cow "$below/a=RW:$below/b=RO" "$2" ;;
	fuse-overlayfs)
		mkdir -p "$below/lower" "$below/upper" "$below/work" &&
			fuse-overlayfs -o "lowerdir=$below/lower,upperdir=$below/upper,workdir=$below/work" "$2" ;;
	gocryptfs)
		mkdir -p "$below" && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$root/$1.pw" &&
			gocryptfs -init -q -scryptn 10 -passfile "$root/$1.pw" "$below" >/dev/null &&
			gocryptfs -q -passfile "$root/$1.pw" "$below" "$2" ;;
	nfs3 | nfs4.2)
		# NFSv4 mounts the root of the server's exports, fsid=0.
		fsid=0
		[ "$1" = nfs4.2 ] || fsid=$((n + 100))
		nfsserver && mkdir -p "$below" && mount -t tmpfs tmpfs "$below" &&
			exportfs -o rw,no_root_squash,insecure,no_subtree_check,fsid=$fsid "127.0.0.1:$below" &&
			case $1 in
			nfs3) mount -t nfs -o vers=3,nolock "127.0.0.1:$below" "$2" ;;
			*) mount -t nfs -o vers=4.2 127.0.0.1:/ "$2" ;;
			esac ;;
	smb3 | smb3-noserverino)
		# The client keeps a closed file open for a moment, and its
		# lease with it, which refuses this test's own reads of a second
		# name after a run: closetimeo=0 closes at once. A run's own two
		# names open at once are still refused.
		opts=,closetimeo=0
		[ "$1" = smb3 ] || opts=,nounix,noserverino
		smbserver && mount -t cifs //127.0.0.1/share "$2" \
			-o "port=$smbport,username=root,password=$pw,vers=3.1.1$opts" ;;
	9p) mount -t 9p -o trans=virtio,version=9p2000.L ninep "$2" ;;
	vfat) dev=$(loop "$1" 32M) && mkfs.vfat "$dev" >/dev/null && mount -t vfat "$dev" "$2" ;;
	exfat) dev=$(loop "$1" 32M) && mkfs.exfat "$dev" >/dev/null && mount -t exfat "$dev" "$2" ;;
	f2fs) dev=$(loop "$1" 128M) && mkfs.f2fs -q "$dev" && mount -t f2fs "$dev" "$2" ;;
	f2fs-casefold)
		dev=$(loop "$1" 128M) && mkfs.f2fs -q -O casefold -C utf8 "$dev" && mount -t f2fs "$dev" "$2" &&
			chattr +F "$2" ;;
	ext4-casefold)
		dev=$(loop "$1" 32M) && mkfs.ext4 -q -O casefold "$dev" && mount "$dev" "$2" &&
			rmdir "$2/lost+found" && chattr +F "$2" ;;
	udf) dev=$(loop "$1" 32M) && mkudffs "$dev" >/dev/null && mount -t udf "$dev" "$2" ;;
	jfs) dev=$(loop "$1" 32M) && mkfs.jfs -q "$dev" >/dev/null && mount -t jfs "$dev" "$2" ;;
	nilfs2) dev=$(loop "$1" 160M) && mkfs.nilfs2 -q "$dev" && mount -t nilfs2 "$dev" "$2" ;;
	minix) dev=$(loop "$1" 32M) && mkfs.minix "$dev" >/dev/null && mount -t minix "$dev" "$2" ;;
	ext4-cut) flakey "$1" 64M mkfs.ext4 -q && mount -o commit=1 "$dm" "$2" ;;
	xfs-cut) flakey "$1" 320M mkfs.xfs -q && mount "$dm" "$2" ;;
	btrfs-cut) flakey "$1" 128M mkfs.btrfs -q && mount -o commit=1 "$dm" "$2" ;;
	f2fs-cut) flakey "$1" 128M mkfs.f2fs -q && mount "$dm" "$2" ;;
	*) return 1 ;;
	esac
}

# flakey NAME SIZE MKFS...: an image of SIZE bytes on a loop device,
# under a device-mapper device that passes everything through until the
# power is cut (see cut), made into a filesystem with MKFS; the device
# is $dm, its table's size and target in $dmsize and $dmdev. There is no
# udev in the VM: libdevmapper makes the node itself.
flakey() {
	dmname=renpairs-$1 dm=/dev/mapper/renpairs-$1
	dmdev=$(loop "$1" "$2") && dmsize=$(blockdev --getsz "$dmdev") &&
		DM_DISABLE_UDEV=1 dmsetup create "$dmname" --table "0 $dmsize linear $dmdev 0" &&
		DM_DISABLE_UDEV=1 dmsetup mknodes "$dmname" || return 1
	shift 2
	"$@" "$dm"
}

# table TABLE: load TABLE into $dm, the filesystem on it left as it is:
# not frozen, nothing flushed first.
table() {
	DM_DISABLE_UDEV=1 dmsetup suspend --nolockfs "$dmname" &&
		DM_DISABLE_UDEV=1 dmsetup load "$dmname" --table "$1" &&
		DM_DISABLE_UDEV=1 dmsetup resume "$dmname"
}

# The kernel's NFS server on 127.0.0.1, in the VM, once, for whichever
# run of this script asks first (the unsafe renamer's check asks before
# the rows): its daemons go with the VM.
nfsserver() {
	[ ! -e /run/renpairs-nfsd ] || return 0
	mkdir -p /run/rpcbind /var/lib/nfs/rpc_pipefs /var/lib/nfs/v4recovery &&
		mount -t nfsd nfsd /proc/fs/nfsd && rpcbind -w && rpc.mountd && rpc.nfsd 4 &&
		: >/run/renpairs-nfsd
}

# Where RENPAIRS_LIGHT is set (the kernel test with one VM, which runs
# every row of its own), the rows do lighter work, with every check: 30
# half-done pairs, not 60; a power cut in 1,500 pairs, not 3,000; and the
# explorer's actions that write or remove a file, and the second run.

# Each run of renpairs is guarded (lib.sh's guard): one that makes no call
# on a name for a minute is hung, and stopped, and its row stops there
# (hung), however slow the machine, which a run that keeps renaming
# never is. What is waited for beside a run (the hidden names that a
# FUSE daemon removes after it) is bounded by what this machine has shown
# it can do, a run over 1,000 fresh pairs in the scratch folder, timed
# below, which a busy machine or the VM's emulated CPU makes slower: 200
# times that, and at least 30 s.
limit=30
speed() {
	mkdir "$root/speed" && halfway "$root/speed" 1 1000 && find "$root/speed" -name '.*' -delete
	t0=$(date +%s%N)
	(cd "$root/speed" && echo 1000 | "$prog") 2>/dev/null
	t1=$(date +%s%N)
	rm -rf "$root/speed"
	echo $(((t1 - t0) / 5000000))
}
bound=$(speed)
[ "$bound" -le $limit ] || limit=$bound

# traced COUNT TRACE STRACE-OPTIONS...: renpairs in $d with COUNT on
# stdin, under strace with those options, tracing to TRACE, and guarded;
# its status. One that hung stops the row (hung).
traced() {
	count=$1 trace=$2
	shift 2
	(cd "$d" && echo "$count" | guard "$trace" strace -f -qq -o "$trace" "$@" "$prog")
	rc=$?
	[ $rc -ne 124 ] || hung "$trace"
	return $rc
}

# A run hung: the row stops here, and says in what scenario, where, and
# the calls that the run made last. In the VM, no VM takes a row after
# it.
hung() {
	bad "$fs" "a run hung in $sc, in $d: no call on a name for $quiet s; its last calls on names: $(sed 's/^[0-9]* *//' "$1.hung" | tr '\n' '|')" >&4
	[ -z "${RENPAIRS_VM-}" ] || mkdir -p "$queue/.hung/$fs"
	exit 1
}

# step SCENARIO ARGS...: a scenario of the row, named where a run hangs.
step() {
	sc=$*
	"$@"
}

# run COUNT: renpairs in $d with COUNT on stdin; its messages in $d.err.
# It must exit 0 and print nothing on stdout.
run() {
	traced "$1" "$d.watch" -e trace=%file --seccomp-bpf >"$d.out" 2>"$d.err"
	[ $rc -eq 0 ] || bad "$fs" "exit status $rc"
	[ ! -s "$d.out" ] || bad "$fs" "wrote to stdout"
}

# The scenarios, each a fresh directory on the volume at $mp; each says
# what is wrong through bad().

# 12 pairs, 05.in missing and two new names taken: the free names are
# renamed with their contents, the taken ones keep theirs, and the two
# failures are said. With "old", the files are older than FUSE's
# attribute cache (a second, libfuse's default) when the run starts, as
# a user's are: the kernel then asks the daemon afresh at the run's
# first look at each, and shows an old name as it was before the link
# that follows.
twelve() {
	fixture "$(pairs 1 12 | grep -vx 05.in; echo .7.out .9.in)" "$mp"
	[ -z "${1-}" ] || sleep 2
	run 12
	same "$fs: 12 pairs${1:+, $1 files}" "$(moved 1 12 | grep -v -e :05.in -e :07.ans -e :09.in
		printf '%s\n' 07.ans .7.out 09.in .9.in | kept)" &&
		says "$fs: 12 pairs${1:+, $1 files}" "ren: cannot rename '05.in' to '.5.in': No such file or directory
ren: cannot rename '07.ans' to '.7.out': File exists
ren: cannot rename '09.in' to '.9.in': File exists"
}

# The calls that each rename takes, once the run has learned the
# filesystem: what 100 pairs take beyond 50, over those 100 renames, at
# most $1 each. 01.in is missing in both, so that a failure that is no
# refusal of a way shows too: the way must not change for it.
calls() {
	fixture "$(pairs 1 50 | grep -vx 01.in)" "$mp"
	b=$d
	fixture "$(pairs 1 100 | grep -vx 01.in)" "$mp"
	c=$d d=$b
	traced 50 "$c.base" 2>/dev/null
	d=$c
	traced 100 "$d.trace" 2>"$d.err"
	extra=$(($(wc -l <"$d.trace") - $(wc -l <"$d.base")))
	percall=$(awk -v e=$extra 'BEGIN { printf "%.2f", e / 100 }')
	if [ $extra -gt $((100 * $1 + 4)) ]; then
		bad "$fs" "$extra calls for 100 renames, want $1 each"
	else
		same "$fs: 100 pairs" "$(moved 1 100 | grep -v :01.in)"
	fi
}

# A rerun where every new name is taken by a copy of the old one costs
# what a rename costs: no listing of the directory for each, which would
# make it quadratic. Every file stays. The copies keep their file's mode
# and times, as cp -p would, made by one process: in the VM every fork
# costs.
copies() {
	fixture "$(pairs 1 50)" "$mp"
	moved 1 50 | perl -e 'my $d = shift;
		while (<STDIN>) {
			chomp; my ($new, $old) = split /:/;
			open(my $in, "<", "$d/$old") or die "$old: $!\n";
			open(my $out, ">", "$d/$new") or die "$new: $!\n";
			print {$out} <$in>;
			close($out) or die "$new: $!\n";
			my @st = stat("$d/$old");
			chmod($st[2] & 07777, "$d/$new");
			utime($st[8], $st[9], "$d/$new");
		}' "$d" || { bad "$fs" "cannot copy"; return; }
	traced 50 "$d.trace" -e trace=%file,getdents,getdents64 2>"$d.err"
	if grep -q 'getdents' "$d.trace"; then
		bad "$fs" "$(grep -c getdents "$d.trace") directory listings in a rerun over copies"
	else
		same "$fs: a rerun over copies" "$(moved 1 50; pairs 1 50 | kept)"
	fi
}

# Every rename on a read-only volume fails, and says why.
rofs() {
	n=$((n + 1))
	# Its files were made with the image; what the run writes goes beside
	# a link to them, on a disk that takes it.
	d=$root/$fs-1
	ln -s "$mp/1" "$d"
	run 3
	same "$fs: read-only" "$(pairs 1 3 | kept)" &&
		says "$fs: read-only" "$(for k in 1 2 3; do
			printf "ren: cannot rename '%02d.in' to '.%d.in': Read-only file system\n" $k $k
			printf "ren: cannot rename '%02d.ans' to '.%d.out': Read-only file system\n" $k $k
		done)"
}

# A FUSE daemon built on libfuse hides a name removed while the file is
# still open (.fuse_hidden*), and an NFS client too (.nfs*), and removes
# it once the file's last close reaches it, which close() does not wait
# for: wait up to a run's bound for those in $d to go. What stays shows
# in the listing.
unhidden() {
	i=0
	while [ $i -lt $((limit * 10)) ]; do
		for h in "$d"/.fuse_hidden* "$d"/.nfs*; do [ -e "$h" ] && break; done
		[ -e "$h" ] || break
		sleep 0.1
		i=$((i + 1))
	done
}

# A move that was killed between its link and its unlink left 01.in, a
# file or a symbolic link, under both names: the rerun leaves one. Where
# two names of one file cannot be told from two files, both stay, and
# the rerun says so. Where inode numbers are trusted, the lstats are the
# proof, and the rerun opens and reads neither name; elsewhere it
# compares their bytes, or their targets.
#   what 01.in is: file or symlink
halfdone() {
	fixture "$(pairs 1 1 | grep -vx 01.in)" "$mp"
	case $1 in
	file) echo 01.in >"$d/01.in" ;;
	symlink) ln -s 01.ans "$d/01.in" || { bad "$fs" "cannot make a symbolic link"; return; } ;;
	esac
	ln -P "$d/01.in" "$d/.1.in" || { bad "$fs" "cannot make a second link"; return; }
	traced 1 "$d.proof" -e trace=%file -P 01.in -P .1.in >"$d.out" 2>"$d.err"
	sed -i '/^strace: Requested path/d' "$d.err"
	unhidden
	read=$(grep -c -e ' open' -e ' readlink' "$d.proof")
	case ,$traits, in
	*,noident,* | *,union,*) ;;
	*,inodes,*) [ "$read" -eq 0 ] || bad "$fs" "a half-done move of a $1 was read, where the lstats prove it" ;;
	*) [ "$read" -ge 2 ] || bad "$fs" "a half-done move of a $1 was finished unread, on inode numbers alone" ;;
	esac
	c=01.in
	[ "$1" = file ] || c=symlink
	case ,$traits, in
	*,oneopen,*)
		# Finished where the bytes could be compared, else both kept.
		done=$(echo .1.in:$c; moved 1 1 | grep -v :01.in)
		if [ "$(list "$d")" = "$(echo "$done" | LC_ALL=C sort)" ]; then
			says "$fs: a half-done move of a $1" ""
		else
			same "$fs: a half-done move of a $1, kept" "$(echo 01.in:$c .1.in:$c | tr ' ' '\n'; moved 1 1 | grep -v :01.in)" &&
				says "$fs: a half-done move of a $1, kept" "ren: cannot rename '01.in' to '.1.in': File exists"
		fi ;;
	*,noident,* | *,union,*)
		same "$fs: a half-done move of a $1, kept" "$(echo 01.in:$c .1.in:$c | tr ' ' '\n'; moved 1 1 | grep -v :01.in)" &&
			says "$fs: a half-done move of a $1, kept" "ren: cannot rename '01.in' to '.1.in': File exists" ;;
	*)
		same "$fs: a half-done move of a $1" "$(echo .1.in:$c; moved 1 1 | grep -v :01.in)" &&
			says "$fs: a half-done move of a $1" "" ;;
	esac
}

# A rerun over $halves pairs all half done (250 here, 60 in the VM, whose
# emulated CPU is slow) finishes every move, lists no directory, and
# leaves no hidden name behind; nor do four reruns at once over as many
# more, which race each other for every move. Each move costs a few
# calls, whatever the number of pairs: $permove of them.
halves=250
[ -z "${RENPAIRS_VM-}" ] || halves=60
[ -z "${RENPAIRS_LIGHT-}" ] || halves=30
halfdones() {
	# What a half-done move needs: the rename refused, and two lstats and
	# the unlink where the lstats are the proof; elsewhere both names
	# opened, each read to its end (two reads), both lstat'ed again and
	# both closed. The first pair is a fresh one: where the flag is
	# refused, the run learns so there (a taken name is refused before
	# the filesystem sees the flag), and the half-done moves after it
	# begin with a link that fails, which must cost no more. What a run
	# does once (the signals' handlers set at its first move, the table
	# of mounts read at its first taken name) is counted apart, in a run
	# over the fresh pair and one half-done pair, which the calls of the
	# pairs after those are counted beyond.
	need=14
	case ,$traits, in *,inodes,*) need=4 ;; *,server,*) need=20 ;; esac
	fixture "$(pairs 1 1)" "$mp"
	halfway "$d" 2 2 || { bad "$fs" "cannot make a half-done pair"; return; }
	traced 2 "$d.base" 2>/dev/null
	base=$d.base
	fixture "$(pairs 1 1)" "$mp"
	halfway "$d" 2 $halves || { bad "$fs" "cannot make $halves half-done pairs"; return; }
	traced $halves "$d.trace" >"$d.out" 2>"$d.err"
	unhidden
	permove=$(awk -v a="$(wc -l <"$base")" -v b="$(wc -l <"$d.trace")" -v n=$((2 * (halves - 2))) \
		'BEGIN { printf "%.1f", (b - a) / n }')
	if grep -q 'getdents' "$d.trace"; then
		bad "$fs" "$(grep -c getdents "$d.trace") directory listings in a rerun over half-done moves"
	elif awk -v p="$permove" -v need="$need" 'BEGIN { exit !(p > need + 0.5) }'; then
		bad "$fs" "$permove calls a half-done move, where $need do"
	elif same "$fs: $halves half-done pairs" "$(moved 1 $halves)"; then
		says "$fs: $halves half-done pairs" ""
	fi
	fixture "" "$mp"
	halfway "$d" 1 $halves
	pids=
	for i in 1 2 3 4; do
		(cd "$d" && echo $halves | guard "$d.watch.$i" strace -f -qq -o "$d.watch.$i" \
			-e trace=%file --seccomp-bpf "$prog") 2>"$d.err.$i" &
		pids="$pids $!"
	done
	# shellcheck disable=SC2086 # the pids, a word each
	wait $pids
	for i in 1 2 3 4; do [ ! -e "$d.watch.$i.hung" ] || hung "$d.watch.$i"; done
	unhidden
	same "$fs: four reruns at once" "$(moved 1 $halves)"
	# mergerfs (2.33) answers a getattr of a name that is hidden (removed
	# while open) with an fstat of the descriptor that it keeps for it,
	# which it takes under its lock but uses after, while a release may
	# close it: a run that lstats a name as another removes it and a third
	# closes it is told "Bad file descriptor", now and then. That is the
	# daemon's error, said as it was given; what the folder holds is
	# checked above all the same.
	racy='/^$/d'
	case $fs in mergerfs*) racy='/: Bad file descriptor$/d' ;; esac
	said=$(cat "$d".err.* | sed -e '/: File exists$/d' -e '/: No such file or directory$/d' -e "$racy" | head -n 3)
	[ -z "$said" ] || bad "$fs: four reruns at once" "said: $said"
}

# Two different files at the old and the new name, both stay: one with
# bytes of its own, and a copy of the old one (cp -p: the same bytes,
# mode and time) of another owner.
#   name | how .1.in is made
twofiles() {
	fixture "$(pairs 1 1)" "$mp"
	case $1 in
	other) echo .1.in >"$d/.1.in" ;;
	copy) cp -p "$d/01.in" "$d/.1.in" && { chown nobody "$d/.1.in" 2>/dev/null || :; } ;;
	esac
	c=.1.in
	[ "$1" = other ] || c=01.in
	run 1
	same "$fs: two files, $1" "$(echo 01.in:01.in .1.in:$c | tr ' ' '\n'; moved 1 1 | grep -v :01.in)" &&
		says "$fs: two files, $1" "ren: cannot rename '01.in' to '.1.in': File exists"
}

# Two files on two branches, each with a second link, that the union
# shows with one inode number (see branches()): one name of each is not
# one file, and both stay. In c1, .1.in agrees with 01.in on all that
# their lstats show, and only the bytes past the first 16 KiB tell them
# apart; in c2, it is a copy with the same bytes, of another owner and
# mode, as a backup made with cp -al would be.
collide() {
	collided 01.in >"$root/collide.01.in" && collided other >"$root/collide.other"
	for c in c1:other:0:0:600 c2:01.in:65534:65534:644; do
		d=$mp/${c%%:*} c=${c#*:}
		label="$fs: two files of one inode number, .1.in holding ${c%%:*}, $(echo "$c" | cut -d: -f2-3), mode ${c##*:}"
		if [ "$(stat -c %i "$d/01.in")" != "$(stat -c %i "$d/.1.in")" ] ||
			[ "$(stat -c %s.%Y.%y.%z "$d/01.in")" != "$(stat -c %s.%Y.%y.%z "$d/.1.in")" ] ||
			[ "$(stat -c %u:%g:%a "$d/.1.in")" != "$(echo "$c" | cut -d: -f2-4)" ]; then
			bad "$label" "the union shows them otherwise: not the way drilled: $(stat -c '%n %i %s %u:%g:%a %y %z' "$d/01.in" "$d/.1.in")"
			continue
		fi
		run 1
		n=$((n + 1))
		left=$(cd "$d" && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
		if [ "$left" != ".1.in 01.in keep.a keep.b " ]; then
			bad "$label" "left: $left"
		elif ! cmp -s "$d/01.in" "$root/collide.01.in" || ! cmp -s "$d/keep.a" "$root/collide.01.in" ||
			! cmp -s "$d/.1.in" "$root/collide.${c%%:*}" || ! cmp -s "$d/keep.b" "$root/collide.${c%%:*}"; then
			bad "$label" "a name holds other bytes than it did"
		else
			says "$label" "ren: cannot rename '01.in' to '.1.in': File exists
ren: cannot rename '01.ans' to '.1.out': No such file or directory"
		fi
	done
}

# A union whose branches each hold a copy of 01.in, older than FUSE's
# attribute cache, as two folders merged into one hold them: the union
# shows the first. Each branch's copy must be under some name of its own
# branch afterwards, with its bytes, and nothing may be said to be under
# both names. How: "plain"; "append-only", the first branch's folder
# made so (chattr +a), which refuses removals and renames there; or
# "another's", the run as nobody, the second branch's copy root's.
#   how
twocopies() {
	how=$1
	case $fs in
	unionfs-fuse) a=$below/rw b=$below/ro ;;
	*) a=$below/a b=$below/b ;;
	esac
	n=$((n + 1))
	d=$mp/two.$n
	label="$fs: a copy of 01.in on each branch, $how"
	mkdir "$a/two.$n" "$b/two.$n" || { bad "$label" "cannot make the folder on both branches"; return; }
	if ! { echo first >"$a/two.$n/01.in" && echo 01.ans >"$a/two.$n/01.ans" && echo second >"$b/two.$n/01.in"; }; then
		bad "$label" "cannot make the copies"
		return
	fi
	touch -d '100 seconds ago' "$a/two.$n/01.in" "$a/two.$n/01.ans" "$b/two.$n/01.in"
	as=
	case $how in
	append-only)
		if ! chattr +a "$a/two.$n" 2>/dev/null; then
			if [ -n "${CI-}" ]; then bad "$label" "chattr +a refused"; else echo "skipped: $label: chattr +a refused here"; fi
			return
		fi ;;
	another*)
		# A copy that nobody may run, wherever the build tree is.
		if ! { chown -R nobody:nogroup "$a/two.$n" && chown nobody:nogroup "$b/two.$n" &&
			cp "$prog" "$root/nobody.prog" && chmod 755 "$root" "$root/nobody.prog" "$mp"; }; then
			bad "$label" "cannot give the folder to nobody"
			return
		fi
		as=nobody ;;
	esac
	if [ -n "$as" ]; then
		(cd "$d" && echo 1 | setpriv --reuid=nobody --regid=nogroup --clear-groups "$root/nobody.prog") >"$d.out" 2>"$d.err"
	else
		(cd "$d" && echo 1 | "$prog") >"$d.out" 2>"$d.err"
	fi
	rc=$?
	[ "$how" != append-only ] || chattr -a "$a/two.$n"
	if [ $rc -ne 0 ]; then
		bad "$label" "exit status $rc"
		return
	fi
	for c in "$a:first" "$b:second"; do
		at=${c%%:*}/two.$n what=${c#*:}
		if ! grep -qx "$what" "$at/01.in" "$at/.1.in" 2>/dev/null; then
			bad "$label" "the copy on $(basename "${c%%:*}") is lost: its folder holds $(cd "$at" && grep -H '' ./* ./.[!.]* 2>/dev/null | tr '\n' ' ')"
			return
		fi
	done
	if grep -q 'left under both names' "$d.err" && ! { [ -e "$d/01.in" ] && [ -e "$d/.1.in" ]; }; then
		bad "$label" "said to be under both names, but is not: $(cat "$d.err")"
	elif said=$(told) && [ -n "$said" ]; then
		bad "$label" "$said"
	fi
}

# Another machine, a second client of the same export: in a network
# namespace of its own, so that the server sees two clients, each with a
# cache of its own. It saves 01.in as an editor does that keeps the old
# file (renamed to 01.in~, the new bytes in a new 01.in), while this
# client's cache still maps 01.in to the old file: seconds before a run,
# with no call overlapping; while the run is stopped at its link; seconds
# before a rerun over a half-done move; and while the rerun is stopped at
# its first read of 01.in, before its last check. Both files must be
# under some name on the server afterwards, each with its bytes.
#   when: before, link, rerun or last
twoclients() {
	n=$((n + 1))
	label="$fs: another client's save of 01.in, $1"
	if ! otherclient; then
		bad "$label" "cannot mount a second client: $(tail -c 300 "$root/$fs.other.log")"
		return
	fi
	d=$mp/two.$n o=$other/two.$n s=$below/two.$n
	mkdir "$d" && echo old >"$d/01.in" && echo 01.ans >"$d/01.ans" || return
	case $1 in rerun | last) ln "$d/01.in" "$d/.1.in" || return ;; esac
	# This client looks at the folder, as a user's ls would, and the
	# other finds what it holds.
	ls -l "$d" >/dev/null && ls -l "$o" >/dev/null
	save() { mv "$o/01.in" "$o/01.in~" && echo new >"$o/01.in"; }
	stop=
	case $1 in
	before | rerun) save && sleep 2 ;;
	link) stop='-e inject=linkat:signal=SIGSTOP:when=1' ;;
	last) stop='-P 01.in -e inject=read:signal=SIGSTOP:when=1' ;;
	esac
	echo 1 >"$d.count"
	# shellcheck disable=SC2086 # the options are words
	(cd "$d" && guard "$d.cut" strace -f -qq -o "$d.cut" -e trace=%file,read $stop "$prog" <"$d.count") \
		>"$d.out" 2>"$d.err" &
	tpid=$!
	if [ -n "$stop" ]; then
		if stops 1; then save && kill -CONT "$stopped"; else bad "$label" "never stopped there: not the way drilled"; fi
	fi
	wait $tpid
	rc=$?
	[ $rc -ne 124 ] || hung "$d.cut"
	sed -i '/^strace: Requested path/d' "$d.err"
	if [ $rc -ne 0 ]; then
		bad "$label" "exit status $rc"
		return
	fi
	for what in old new; do
		if ! grep -qx "$what" "$s/01.in" "$s/01.in~" "$s/.1.in" 2>/dev/null; then
			bad "$label" "the $what bytes are lost: the server's folder holds $(cd "$s" && grep -H '' ./* ./.[!.]* 2>/dev/null | tr '\n' ' '); it said: $(cat "$d.err")"
			return
		fi
	done
	if grep -q 'left under both names' "$d.err" && ! { [ -e "$s/01.in" ] && [ -e "$s/.1.in" ]; }; then
		bad "$label" "said to be under both names, but is not: $(cat "$d.err")"
	fi
}

# The second client of twoclients, mounted at $other once a row: the
# export offered to 10.231.0.2 too, and mounted from there, through a
# veth pair, with nosharecache. The row's end takes it away.
otherclient() {
	other=$root/$fs.other
	! grep -q " $other " /proc/self/mounts || return 0
	mkdir -p "$other" /run/netns
	{
		ip netns add rpother && ip link add rp0 type veth peer name rp1 &&
			ip link set rp1 netns rpother && ip addr add 10.231.0.1/24 dev rp0 && ip link set rp0 up &&
			ip -n rpother addr add 10.231.0.2/24 dev rp1 && ip -n rpother link set rp1 up &&
			ip -n rpother link set lo up &&
			exportfs -o "rw,no_root_squash,insecure,no_subtree_check,fsid=$fsid" "10.231.0.2:$below" &&
			case $fs in
			nfs3) nsenter --net=/run/netns/rpother mount -t nfs -o vers=3,nolock,nosharecache "10.231.0.1:$below" "$other" ;;
			*) nsenter --net=/run/netns/rpother mount -t nfs -o vers=4.2,nosharecache 10.231.0.1:/ "$other" ;;
			esac
	} >"$root/$fs.other.log" 2>&1
}

# The power cut mid-run. The disk is synced after the first 300 pairs,
# so that their renames last; a moment later, while renames are still to
# come, every write to the disk is dropped, as a power cut drops them,
# and the run goes on to its end. Then the volume is unmounted and
# mounted again, and holds what its journal had committed: each file
# under one name, old or new, with its own content. A rerun renames the
# rest, says of each file it renamed before that its old name is gone,
# and leaves no file under two names.
powercut() {
	total=3000
	[ -z "${RENPAIRS_LIGHT-}" ] || total=1500
	fixture "$(pairs 1 $total)" "$mp"
	sync -f "$d"
	echo $total >"$d.count"
	# strace stops the run (an injected SIGSTOP) after its 600th rename,
	# pair 300's answer file, and after its 1,200th: never a clock.
	(cd "$d" && guard "$d.cut" strace -f -qq -o "$d.cut" -e trace=renameat2 \
		-e inject=renameat2:signal=SIGSTOP:when=600..1200+600 "$prog" <"$d.count") >"$d.out" 2>"$d.err" &
	tpid=$!
	stops 1 && sync -f "$d" && kill -CONT "$stopped" && stops 2
	if [ -e "$d/.$total.out" ] || [ ! -e "$d/.300.out" ]; then
		bad "$fs" "the run was not stopped mid-way: $(find "$d" -name '.*' | wc -l) of $((2 * total)) renamed"
		[ -z "${stopped-}" ] || kill -CONT "$stopped"
		wait $tpid
		return
	fi
	table "0 $dmsize flakey $dmdev 0 0 180 1 drop_writes" || bad "$fs" "cannot cut the power"
	kill -CONT "$stopped"
	wait $tpid
	rc=$?
	[ $rc -ne 124 ] || hung "$d.cut"
	if [ $rc -ne 0 ] || [ -s "$d.out" ] || [ -s "$d.err" ]; then
		bad "$fs" "the cut run: exit status $rc, said: $(head -c 300 "$d.err" "$d.out")"
	fi
	if ! { umount "$mp" && table "0 $dmsize linear $dmdev 0" && mount "$dm" "$mp"; }; then
		bad "$fs" "cannot mount again after the cut"
		return
	fi
	# Each file once, under its old name or its new one; the ones found
	# under the new name are the ones the rerun must say are gone.
	list "$d" | awk -F: -v n=$total '
		{ at[$2] = at[$2] " " $1; seen[$2]++ }
		END {
			for (i = 1; i <= n; i++) {
				one(sprintf("%02d.in", i), "." i ".in")
				one(sprintf("%02d.ans", i), "." i ".out")
			}
			for (f in seen) if (!(f in want)) print "bad: " f " holds a file that was not there"
		}
		function one(old, new) {
			want[old] = 1
			if (seen[old] != 1) print "bad: " old " is under" (seen[old] ? at[old] : " no name")
			else if (at[old] == " " new) print "moved: " old " " new
			else if (at[old] != " " old) print "bad: " old " is at" at[old]
		}' >"$d.cut"
	renamed=$(grep -c '^moved: ' "$d.cut")
	if grep -q '^bad: ' "$d.cut"; then
		bad "$fs" "after the cut: $(grep '^bad: ' "$d.cut" | head -n 5)"
		return
	fi
	# The 300 before the sync lasted, and the last ones, after the cut, did not.
	if [ "$renamed" -lt 600 ] || [ "$renamed" -ge $((2 * total)) ]; then
		bad "$fs" "after the cut $renamed of $((2 * total)) renamed, want the 600 before the sync and not those after the cut"
		return
	fi
	run $total
	same "$fs: the rerun after a power cut" "$(moved 1 $total)" &&
		says "$fs: the rerun after a power cut" "$(sed -n "s/^moved: \(.*\) \(.*\)/ren: cannot rename '\1' to '\2': No such file or directory/p" "$d.cut")"
	what="a power cut after $renamed of $((2 * total)) renames: each file under one name; the rerun renamed the rest"
}

# stops N: once the cut run ($tpid, tracing to $d.cut) has been stopped
# the Nth time, its pid in $stopped; false where the run ended first.
stops() {
	stopped=
	# The trace may not be there yet: no count, no stop.
	until c=$(grep -c -e '--- stopped by SIGSTOP ---' "$d.cut" 2>/dev/null); [ "${c:-0}" -ge "$1" ]; do
		kill -0 "$tpid" 2>/dev/null || return 1
		sleep 0.1
	done
	stopped=$(sed -n 's/^\([0-9][0-9]*\) *--- stopped by SIGSTOP ---$/\1/p' "$d.cut" | head -n 1)
}

# A rename by case alone keeps the file, with a second hard link or
# without: the unit tests, run on the volume.
caseless() {
	if [ "$unit" = none ]; then
		if [ -n "${CI-}" ]; then bad "$fs" "no unit tests for the rename by case alone"; else
			echo "skipped: $fs: the rename by case alone, a unit test (needs GoogleTest)"; fi
		return
	fi
	n=$((n + 1))
	d=$root/$fs.unit
	TMPDIR=$mp guard "$d.trace" strace -f -qq -o "$d.trace" -e trace=%file --seccomp-bpf \
		"$unit" --gtest_filter='Disk.RenByCaseAlone*' </dev/null >"$d" 2>&1
	rc=$?
	[ $rc -ne 124 ] || hung "$d.trace"
	[ $rc -eq 0 ] || bad "$fs" "$(sed -n '/Failure/,/^\[/p' "$d" | head -n 20)"
}

# Every moment of a run, with another program acting there: the
# explorer, beneath the daemon too where there is one to act beneath.
explore() {
	if [ "$explore" = none ]; then
		bad "$fs" "no explorer built"
		return
	fi
	n=$((n + 1))
	mkdir "$mp/explore" || return
	set -- -j 4
	# The shim's pair stands for a union's colliding numbers, which the
	# host's rows show; in the VM each point costs tenfold. Where inode
	# numbers are trusted, two names of one number are one file.
	case ,$traits, in
	*,inodes,*) ;;
	*) [ "$like" = none ] || [ -n "${RENPAIRS_VM-}" ] || set -- "$@" -l "$like" ;;
	esac
	# Lighter, where one VM runs every row: the deeds that write or
	# remove a file, and the second run.
	[ -z "${RENPAIRS_LIGHT-}" ] || set -- "$@" -a save,rewrite,remove,away,new,rerun
	case $fs in
	bindfs*) set -- "$@" -u "$below/explore" ;;
	mergerfs-ino)
		# Where the union made the folder depends on each branch's free
		# space: the fixture goes to the first.
		mkdir -p "$below/a/explore" "$below/b/explore"
		set -- "$@" -u "$below/a/explore:$below/b/explore" ;;
	esac
	"$explore" "$@" "$prog" "$mp/explore" >"$root/$fs.explore" 2>&1
	rc=$?
	explored=$(tail -n 1 "$root/$fs.explore")
	[ $rc -eq 0 ] || bad "$fs" "the explorer: $(head -n 20 "$root/$fs.explore")"
	if [ -n "${RENPAIRS_VM-}" ] && grep -q ': hung: ' "$root/$fs.explore"; then
		mkdir -p "$queue/.hung/$fs"
	fi
}

# Whether docs/safety.md's table of half-done moves says that row $fs
# finishes them.
finishes() {
	sed -n '/^| where | a half-done move |/,/^$/p' "$readme" | grep '| finished: ' |
		cut -d'|' -f2 | grep -q "\`$fs\`"
}

# The scenarios of a row of way $1 and traits $2, but the explorer.
scenarios() {
	case ,$2, in *,branches,*) step collide ;; esac
	step twelve
	case $(mounttype "$at") in
	fuse*) step twelve old ;;
	esac
	case $1,$2, in
	flag,*) step calls 1 ;;
	*,server,*) step calls 8 ;;
	*) step calls 2 ;;
	esac
	step copies
	case ,$2, in
	*,nolinks,*) ;;
	*,nosymlinks,*) step halfdone file ;;
	*) step halfdone file && step halfdone symlink ;;
	esac
	case ,$2, in *,nolinks,* | *,noident,* | *,oneopen,* | *,union,*) ;; *) step halfdones ;; esac
	case $fs in
	nfs3 | nfs4.2)
		for when in before link rerun last; do step twoclients $when; done
		;;
	esac
	case ,$2, in
	*,union,*)
		step twocopies plain
		[ -n "${RENPAIRS_VM-}" ] || step twocopies append-only
		# An exFAT branch gives every file one owner.
		case $fs in
		*exfat*) ;;
		*) [ -n "${RENPAIRS_VM-}" ] || step twocopies "another's, as nobody" ;;
		esac
		;;
	esac
	# Every row where docs/safety.md says a half-done move is finished
	# has shown it over hundreds of them.
	if finishes && [ -z "$permove" ]; then
		bad "$fs" "no rerun over half-done pairs, though docs/safety.md says it finishes them"
	fi
	step twofiles other
	step twofiles copy
	case ,$2, in *,caseless,*) step caseless ;; esac
}

# The type of the mount that directory $1 is on, as renpairs finds it:
# the kernel's table of mounts for the ID of the mount of a descriptor of
# it, not for its path, at which several mounts may be stacked.
mounttype() {
	id=$(exec 5<"$1" && awk '$1 == "mnt_id:" { print $2 }' /proc/self/fdinfo/5)
	awk -v id="$id" '$1 == id { for (i = 7; i < NF; i++) if ($i == "-") { print $(i + 1); exit } }' \
		/proc/self/mountinfo
}

# volume NAME WAY TRAITS TOOLS: mount it, run its scenarios, unmount it.
volume() {
	fs=$1 traits=$3 percall='' permove='' explored='' missing='' t0=$(date +%s)
	for t in $(echo "$4" | tr , ' '); do
		[ "$t" = - ] || command -v "$t" >/dev/null || missing="$missing${missing:+, }$t"
	done
	if [ -n "$missing" ]; then
		if [ -n "${CI-}" ]; then bad "$fs" "no $missing"; else echo "skipped: $fs: no $missing"; fi
		return
	fi
	mp=$root/$fs
	mkdir "$mp"
	if ! mnt "$fs" "$mp" >"$root/$fs.mount" 2>&1; then
		bad "$fs" "cannot mount: $(tail -c 300 "$root/$fs.mount")"
		return
	fi
	# What runs below runs on the volume, or not at all: smbnetfs mounts
	# the network, and the share is a folder in it.
	at=$mp
	[ "$fs" != smbnetfs ] || at=$root/smbnet
	if ! grep -q " $at " /proc/self/mounts; then
		bad "$fs" "nothing mounted at $at"
		release "$root/$fs"
		return
	fi
	[ ! -L "$mp.link" ] || mp=$(readlink "$mp.link")
	# Its inode numbers are trusted just where its traits say so: the
	# type of its mount is in trust.cpp's list, or it is not. A failure
	# here is the row's, as any below.
	before=$failed
	type=$(mounttype "$at")
	if [ "$unit" != none ]; then
		n=$((n + 1))
		trust=$(types "$unit" trusted linux | grep -x -- "$type")
		case ,$3, in
		*,inodes,*) [ -n "$trust" ] || bad "$fs" "the inodes trait, but trust.cpp does not trust its type, $type" ;;
		*) [ -z "$trust" ] || bad "$fs" "trust.cpp trusts its type, $type, but it has no inodes trait" ;;
		esac
	fi
	# The scenarios, in a process of their own, which a run that hangs
	# ends (hung): what they counted comes back in $root/$fs.counted.
	# Its output is the row's, fd 4 too, where a run's own is elsewhere.
	(
		trap 'echo "$n $failed" >"$root/$fs.counted"' EXIT
		exec 4>&1
		case ,$3, in
		*,ro,*) step rofs ;;
		*,cut,*) step powercut ;;
		*)
			# RENPAIRS_ONLY=explore: on the rows that have it, the
			# explorer alone (unsafe.sh's check of it); any other
			# RENPAIRS_ONLY, that step alone, with its words.
			case ${RENPAIRS_ONLY-} in
			'') scenarios "$2" "$3" ;;
			explore) ;;
			*) # shellcheck disable=SC2086 # a step and its words
				step $RENPAIRS_ONLY ;;
			esac
			case ,$3,${RENPAIRS_ONLY-} in *,explore, | *,explore,explore) step explore ;; esac
			;;
		esac
		[ "$failed" -ne "$before" ] && exit 1
		case ,$3, in
		*,ro,*) what="renames nothing, and says so" ;;
		*,cut,*) ;;
		*) what="${percall:+$percall calls a rename ($2)}${permove:+, $permove a half-done move}${explored:+; explored: $explored}" ;;
		esac
		echo "ok: $fs: $what, in $(($(date +%s) - t0)) s"
	)
	read -r n failed <"$root/$fs.counted"
	release "$root/$fs"
	[ -z "${dmname-}" ] || DM_DISABLE_UDEV=1 dmsetup remove "$dmname"
	dmname=
	release "$root/$fs.img"
	# The second client of twoclients goes first; nfsd holds what it
	# exports.
	release "$root/$fs.other"
	! ip netns list 2>/dev/null | grep -q '^rpother' || ip netns del rpother
	case $fs in nfs*) exportfs -ua ;; esac
	release "$root/$fs.src"
	[ "$fs" != smbnetfs ] || release "$root/smbnet"
	release "$root/$fs.srv"
}

# The rows, each in a process of its own, $jobs at a time: each of the
# lanes takes the next row that none has taken yet (the claim is a mkdir
# in $queue, which the kernel test's VMs share), and what a row says goes
# to $root/NAME.log, shown below in the matrix's order once all are done,
# with how many checks it made and failed in $root/NAME.tally.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
[ -z "${RENPAIRS_VM-}" ] || jobs=1
queue=${RENPAIRS_QUEUE:-$root/queue}
mkdir -p "$queue"
# The rows to run here: those named, or all; the VM's rows there, the
# others here. The rows left to the VM are named in $vmrows.
# The power cuts, the longest rows, are taken first.
rows() {
	{
		echo "$matrix" | grep -E ' ([^ ]*,)?cut(,[^ ]*)? '
		echo "$matrix" | grep -vE ' ([^ ]*,)?cut(,[^ ]*)? '
	} | while read -r name way traits tools; do
		[ -n "$name" ] || continue
		if [ $# -gt 0 ]; then
			case " $* " in *" $name "*) ;; *) continue ;; esac
		fi
		case ,$traits, in
		*,vm,*) [ -n "${RENPAIRS_VM-}" ] || { echo "vm $name"; continue; } ;;
		*) [ -z "${RENPAIRS_VM-}" ] || continue ;;
		esac
		echo "$name $way $traits $tools"
	done
}
rows "$@" >"$root/rows"
lane() {
	while read -r name way traits tools; do
		[ "$name" != vm ] || continue
		# In the VM, a hang anywhere stops every VM: what would still
		# run is as likely to hang, and the test says what never ran.
		[ ! -d "$queue/.hung" ] || break
		mkdir "$queue/$name" 2>/dev/null || continue
		n0=$n f0=$failed
		volume "$name" "$way" "$traits" "$tools" </dev/null >"$root/$name.log" 2>&1
		echo "$((n - n0)) $((failed - f0))" >"$root/$name.tally"
		# In the VM, each row's log as soon as it is done, which the
		# kernel test shows where the VM is stopped before its end.
		[ -z "${RENPAIRS_ROWLOGS-}" ] || cp "$root/$name.log" "$RENPAIRS_ROWLOGS/"
	done <"$root/rows"
}
i=0
while [ $i -lt "$jobs" ]; do
	lane &
	i=$((i + 1))
done
wait
okay='' skipped='' vmrows=''
while read -r name way traits tools; do
	if [ "$name" = vm ]; then
		vmrows="$vmrows $way"
		continue
	fi
	[ -f "$root/$name.tally" ] || continue
	cat "$root/$name.log"
	read -r checks fails <"$root/$name.tally"
	n=$((n + checks)) failed=$((failed + fails))
	! grep -q "^ok: $name: " "$root/$name.log" || okay="$okay $name"
	! grep -q "^skipped: $name: " "$root/$name.log" || skipped=1
done <"$root/rows"

# The Safety document's table names the filesystems of the whole matrix,
# each that passed here or is the VM's to run, and no other.
okay="$okay $vmrows"
if [ $# -eq 0 ] && [ -z "$skipped" ] && [ -z "${RENPAIRS_VM-}" ]; then
	n=$((n + 1))
	# shellcheck disable=SC2016 # backquotes, not an expansion
	table=$(sed -n '/^## The filesystems tested/,/^## /s/^| `\([^`]*\)` |.*/\1/p' "$readme" | LC_ALL=C sort | tr '\n' ' ')
	# shellcheck disable=SC2086 # a list of words
	passed=$(printf '%s\n' $okay | LC_ALL=C sort | tr '\n' ' ')
	if [ "$table" = "$passed" ]; then
		ok "docs/safety.md: its table is the matrix"
	else
		# shellcheck disable=SC2086 # lists of words
		printf '%s\n' $table >"$root/table"
		# shellcheck disable=SC2086
		printf '%s\n' $passed >"$root/passed"
		bad "docs/safety.md" "its table lists, but the matrix did not pass here: $(comm -23 "$root/table" "$root/passed" | tr '\n' ' '); the matrix passed, but the table lacks: $(comm -13 "$root/table" "$root/passed" | tr '\n' ' ')"
	fi
fi

tally
