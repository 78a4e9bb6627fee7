#!/bin/sh
# Real volumes that refuse what our ren tries first, each a small image
# on a loop device: exFAT through FUSE, which takes no rename flag, has
# no hard links and ignores case, and NTFS through lowntfs-3g with
# ignore_case, which has links and ignores case.
#
#   volumes.sh RENPAIRS UNIT-TESTS
#
# Exits 77, reported as skipped, where the tools, /dev/fuse or a loop
# device are missing, or where it may not mount (in CI, a failure).
set -u
prog=$1 unit=$2
. "$(dirname "$0")/lib.sh"
[ "$(id -u)" = 0 ] || skip "mounting needs root"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for t in losetup mkfs.exfat mount.exfat-fuse mkntfs lowntfs-3g; do
	command -v $t >/dev/null || skip "no $t"
done
scratch volumes

# mountvol KIND: an image of that kind, attached to a loop device and
# mounted at $root/KIND.
mountvol() {
	img=$root/$1.img
	truncate -s 16M "$img"
	mkdir "$root/$1"
	case $1 in
	exfat) mkfs.exfat "$img" ;;
	ntfs) mkntfs -F -q -f "$img" ;;
	esac >/dev/null 2>&1 || { bad "$1" "cannot make the image"; return 1; }
	dev=$(losetup -f --show "$img") || skip "no loop device"
	case $1 in
	exfat) mount.exfat-fuse "$dev" "$root/$1" ;;
	ntfs) lowntfs-3g -o ignore_case "$dev" "$root/$1" ;;
	esac || { bad "$1" "cannot mount $dev"; return 1; }
}

# On exFAT every rename takes the last resort: 12 pairs, 05.in missing
# and .7.out taken. The 22 free names are renamed, .7.out keeps its own
# file, and the two failures are said.
if mountvol exfat; then
	fixture "$(pairs 1 12 | grep -vx 05.in; echo .7.out)" "$root/exfat"
	(cd "$d" && echo 12 | "$prog") >"$d.out" 2>"$d.err"
	same "exfat" "$(moved 1 12 | grep -v -e :05.in -e :07.ans; printf '%s\n' 07.ans .7.out | kept)" &&
		says "exfat" "ren: cannot rename '05.in' to '.5.in': No such file or directory
ren: cannot rename '07.ans' to '.7.out': File exists" &&
		ok "exfat: 12 pairs renamed by the last resort"
fi

# A rename by case alone, on both volumes, must keep the file.
for v in exfat ntfs; do
	[ -d "$root/$v" ] || mountvol $v || continue
	n=$((n + 1))
	if TMPDIR=$root/$v "$unit" --gtest_filter=Disk.RenByCaseAloneKeepsTheFile >"$root/$v.log" 2>&1; then
		ok "$v: a rename by case alone keeps the file"
	else
		bad "$v" "$(sed -n '/Failure/,/^\[/p' "$root/$v.log" | head -n 20)"
	fi
done

tally
