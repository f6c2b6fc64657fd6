#!/bin/sh
# Builds the initramfs of the AArch64 test machine: the init program, the
# sandbox with the shared libraries it is linked against (taken from the
# cross sysroot), the fixture programs, and busybox as /bin/sh when given.
#
#   make-initramfs.sh OUT READELF SYSROOT INIT SANDBOX BUSYBOX FIXTURE...
#
# BUSYBOX may be "" (no shell in the machine).
set -eu

out=$1 readelf=$2 sysroot=$3 init=$4 sandbox=$5 busybox=$6
shift 6

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/dev" "$stage/proc" "$stage/sys" "$stage/tmp" "$stage/etc" \
	"$stage/bin" "$stage/usr/bin" "$stage/lib/$(basename "$sysroot")" "$stage/opt/sandbox"

cp "$init" "$stage/init"
cp "$sandbox" "$stage/opt/sandbox/sandbox"
for fixture in "$@"; do
	cp "$fixture" "$stage/opt/sandbox/"
done

# The dynamic loader at the path written in the program, and every library
# it names as NEEDED in the multiarch directory the loader searches.
interp=$("$readelf" -l "$sandbox" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
[ -n "$interp" ] || { echo "make-initramfs: $sandbox has no interpreter" >&2; exit 1; }
mkdir -p "$stage$(dirname "$interp")"
cp -L "$sysroot/lib/$(basename "$interp")" "$stage$interp"
for lib in $("$readelf" -d "$sandbox" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
	cp -L "$sysroot/lib/$lib" "$stage/lib/$(basename "$sysroot")/$lib"
done

if [ -n "$busybox" ]; then
	cp "$busybox" "$stage/bin/busybox"
	ln -s busybox "$stage/bin/sh"
else
	echo "make-initramfs: no busybox given, the machine has no /bin/sh" >&2
fi
echo "root:x:0:0:root:/tmp:/bin/sh" >"$stage/etc/passwd"
echo "root:x:0:" >"$stage/etc/group"

(cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$out.tmp"
mv "$out.tmp" "$out"
