#!/bin/sh
# Builds the initramfs of the AArch64 test machine: the init program, the
# sandbox with the shared libraries it is linked against (taken from the
# cross sysroot), the test and fixture programs with theirs, and busybox as
# /bin/busybox when given. The sandbox and the other programs keep their
# absolute paths from the build tree, which the tests have compiled in.
#
#   make-initramfs.sh OUT READELF STRIP SYSROOT INIT SANDBOX BUSYBOX PROGRAM...
#
# BUSYBOX may be "" (no shell in the machine).
set -eu

out=$1 readelf=$2 strip=$3 sysroot=$4 init=$5 sandbox=$6 busybox=$7
shift 7

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# The archive's "." is the machine's root: mktemp's 0700 would lock every
# user but root out of the whole tree.
chmod 755 "$stage"
mkdir -p "$stage/dev" "$stage/proc" "$stage/sys" "$stage/tmp" "$stage/etc" \
	"$stage/bin" "$stage/usr/bin" "$stage/lib/$(basename "$sysroot")"

cp "$init" "$stage/init"
for program in "$sandbox" "$@"; do
	mkdir -p "$stage$(dirname "$program")"
	cp "$program" "$stage$program"
	# Debug information only slows the boot down.
	"$strip" --strip-debug "$stage$program"
done

# The dynamic loader at the path written in the programs, and every library
# they need, directly or through another library, in the multiarch directory
# the loader searches.
libdir=/lib/$(basename "$sysroot")
needed() { "$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
interp=$("$readelf" -l "$sandbox" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
[ -n "$interp" ] || { echo "make-initramfs: $sandbox has no interpreter" >&2; exit 1; }
mkdir -p "$stage$(dirname "$interp")"
cp -L "$sysroot/lib/$(basename "$interp")" "$stage$interp"
todo=$(for program in "$sandbox" "$@"; do needed "$program"; done)
while [ -n "$todo" ]; do
	next=""
	for lib in $todo; do
		[ -e "$stage$libdir/$lib" ] || [ "$lib" = "$(basename "$interp")" ] && continue
		cp -L "$sysroot/lib/$lib" "$stage$libdir/$lib"
		next="$next $(needed "$stage$libdir/$lib")"
	done
	todo=$next
done

if [ -n "$busybox" ]; then
	# init links the applets at boot (busybox --install).
	cp "$busybox" "$stage/bin/busybox"
	ln -s busybox "$stage/bin/sh"
else
	echo "make-initramfs: no busybox given, the machine has no /bin/sh" >&2
fi
echo "root:x:0:0:root:/tmp:/bin/sh" >"$stage/etc/passwd"
echo "root:x:0:" >"$stage/etc/group"

(cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$out.tmp"
mv "$out.tmp" "$out"
