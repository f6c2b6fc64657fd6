#!/usr/bin/env bash
# install_prefix.sh BUILDDIR
#
# cmake --install puts both programs and both manual pages under the prefix
# it is given (and under DESTDIR), and the installed programs run.
set -euo pipefail
build=$1
top=$(mktemp -d /tmp/install-test.XXXXXX)
trap 'rm -rf "$top"' EXIT

cmake --install "$build" --prefix "$top/prefix" >/dev/null
for f in bin/sandbox bin/sandbox-policy share/man/man1/sandbox.1 share/man/man1/sandbox-policy.1; do
	[ -f "$top/prefix/$f" ] || { echo "missing $top/prefix/$f" >&2; exit 1; }
done
[ -x "$top/prefix/bin/sandbox" ] && [ -x "$top/prefix/bin/sandbox-policy" ]

DESTDIR=$top/dest cmake --install "$build" --prefix /opt/sandbox >/dev/null
[ -x "$top/dest/opt/sandbox/bin/sandbox" ] || { echo "DESTDIR not honoured" >&2; exit 1; }

# The installed programs work together.
policy=$("$top/prefix/bin/sandbox-policy" encode --expose /usr --expose /bin --expose /lib \
	--expose /lib64 --expose /etc 2>/dev/null)
"$top/prefix/bin/sandbox-policy" decode "$policy" | grep -q '^E  exposed  *\/usr$'
out=$("$top/prefix/bin/sandbox" --policy "$policy" -- sh -c 'echo inside')
[ "$out" = inside ]
if "$top/prefix/bin/sandbox" --policy "$policy" -- cat "$top/prefix/bin/sandbox" >/dev/null 2>&1; then
	echo "the installed sandbox let a hidden file be read" >&2
	exit 1
fi

# man finds the installed pages.
if command -v man >/dev/null 2>&1; then
	MANPATH=$top/prefix/share/man man -w sandbox | grep -q "$top/prefix/share/man/man1/sandbox.1"
	MANPATH=$top/prefix/share/man MANWIDTH=80 man sandbox-policy 2>/dev/null | grep -q 'sandbox-policy encode'
fi
echo "installed and ran from $top/prefix"
