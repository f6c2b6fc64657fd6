#!/bin/sh
# Fetches, once per machine, the Debian arm64 cloud kernel and a static
# busybox for the AArch64 end-to-end virtual machine, into a cache directory
# (default: ${XDG_CACHE_HOME:-$HOME/.cache}/sandbox-arm64). The packages are
# downloaded with apt-get and unpacked with dpkg-deb; nothing is installed.
#
#   fetch-kernel.sh [cache-dir]
#
# Leaves <cache>/vmlinuz and <cache>/busybox. Needs root the first time, to
# add the arm64 architecture to dpkg and refresh the package lists.
set -eu

cache=${1:-${SANDBOX_ARM64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sandbox-arm64}}
if [ -s "$cache/vmlinuz" ] && [ -x "$cache/busybox" ]; then
	echo "fetch-kernel: cached in $cache ($(cat "$cache/kernel.version" 2>/dev/null))"
	exit 0
fi
mkdir -p "$cache"

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
	dpkg --add-architecture arm64
	apt-get update -q
fi

# The meta package depends on the current image package; take its name from
# the package lists so that kernel updates are followed.
image_package() {
	apt-cache depends linux-image-cloud-arm64:arm64 2>/dev/null |
		sed -n 's/^ *Depends: \(linux-image-[0-9][^ :]*\).*/\1/p' | head -n 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # apt-get download drops to the _apt user
cd "$work"

# Lists refreshed before arm64 was added know no arm64 packages, and lists
# older than the archive may name a kernel it no longer holds: refresh once.
image=$(image_package)
if [ -z "$image" ] || ! apt-get download -q "$image:arm64" busybox-static:arm64; then
	apt-get update -q
	image=$(image_package)
	if [ -z "$image" ]; then
		echo "fetch-kernel: cannot find the package behind linux-image-cloud-arm64:arm64" >&2
		exit 1
	fi
	apt-get download -q "$image:arm64" busybox-static:arm64
fi
dpkg-deb -x linux-image-*.deb kernel
dpkg-deb -x busybox-static_*.deb busybox
set -- kernel/boot/vmlinuz-*
[ -f "$1" ] || { echo "fetch-kernel: no vmlinuz in $image" >&2; exit 1; }
cp "$1" "$cache/vmlinuz.tmp" && mv "$cache/vmlinuz.tmp" "$cache/vmlinuz"
cp busybox/bin/busybox "$cache/busybox.tmp" && mv "$cache/busybox.tmp" "$cache/busybox"
echo "${1#kernel/boot/vmlinuz-}" >"$cache/kernel.version"
echo "fetch-kernel: $image cached in $cache"
