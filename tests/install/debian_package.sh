#!/usr/bin/env bash
# debian_package.sh BUILDDIR
#
# cpack -G DEB builds a package that holds both programs and both manual
# pages under /usr and depends on the C library; dpkg installs it (into a
# root of its own, so that this machine is left alone), its programs run
# and man shows its pages.
set -euo pipefail
build=$1
top=$(mktemp -d /tmp/package-test.XXXXXX)
trap 'rm -rf "$top"' EXIT

(cd "$build" && cpack -G DEB -B "$top/out" >"$top/cpack.log" 2>&1) || { cat "$top/cpack.log" >&2; exit 1; }
deb=$(ls "$top"/out/*.deb)
echo "built $(basename "$deb")"

dpkg-deb -c "$deb" >"$top/contents"
for f in ./usr/bin/sandbox ./usr/bin/sandbox-policy ./usr/share/man/man1/sandbox.1 \
	./usr/share/man/man1/sandbox-policy.1; do
	grep -q " $f\$" "$top/contents" || { echo "the package lacks $f" >&2; cat "$top/contents" >&2; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = sandbox ]
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "no dependency on libc6" >&2; exit 1; }

root=$top/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The empty root has no C library to depend on: that dependency is forced.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$top/dpkg.log" 2>&1 ||
	{ cat "$top/dpkg.log" >&2; exit 1; }
dpkg --root="$root" -s sandbox | grep -q '^Status: install ok installed$'
"$top/root/usr/bin/sandbox" --policy UgAA -- /bin/true
"$top/root/usr/bin/sandbox-policy" decode UgAA | grep -q 'nothing hidden'
if command -v readelf >/dev/null 2>&1; then
	needed=$(readelf -d "$top/root/usr/bin/sandbox" | grep NEEDED | grep -o '\[.*\]')
	[ "$needed" = "[libc.so.6]" ] || { echo "the packaged sandbox needs $needed" >&2; exit 1; }
fi
if command -v man >/dev/null 2>&1; then
	MANPATH=$top/root/usr/share/man MANWIDTH=80 man sandbox 2>/dev/null | grep -q 'sandbox - run one command'
fi
