#!/usr/bin/env bash
# lint_man_pages.sh MANDIR [SANDBOX_POLICY]
#
# The manual pages pass mandoc's linter without a warning or a style note,
# and sandbox-policy(1) names every option that `sandbox-policy encode
# --help` lists.
set -euo pipefail
mandir=$1
tool=${2:-}

mandoc -T lint -W style "$mandir/sandbox.1" "$mandir/sandbox-policy.1"

if [ -n "$tool" ]; then
	missing=0
	for option in $("$tool" encode --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
		roff=${option//-/\\-}
		if ! grep -qF -- "$roff" "$mandir/sandbox-policy.1"; then
			echo "sandbox-policy.1 does not describe $option" >&2
			missing=1
		fi
	done
	exit $missing
fi
