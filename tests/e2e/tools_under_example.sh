#!/usr/bin/env bash
# tools_under_example.sh README BINDIR
#
# The tools a new user runs first, under the README's worked example as
# printed (the first sh block after its heading), in a fresh home: pytest
# on a small suite, git status, commit, a clone of a local repository into
# the project, a worktree and a submodule made there, and pip installing a
# local package into a venv. Each must succeed and print no warning: a tool
# that looks for a file above or around the project must find it missing,
# not locked.
#
# Hidden paths answer "does not exist" only under the policy key I. While
# the example's policy has no I, the checks that need it are run and shown
# as pending, with their output, and do not fail the test; with I every
# check must pass. Parts whose tools are not installed are skipped with a
# message saying so.
set -euo pipefail
readme=$1
bindir=$2

block=$(awk '/^### A worked example/ { found = 1 }
	found && /^```sh$/ { inside = 1; next }
	inside && /^```$/ { exit }
	inside { print }' "$readme")
if [ -z "$block" ]; then
	echo "no worked example found in $readme" >&2
	exit 1
fi

top=$(mktemp -d /tmp/tools-under-example.XXXXXX)
trap 'rm -rf "$top"' EXIT
export HOME=$top/home
# The system's tools first; the programs under test by name, as installed.
export PATH=/usr/local/bin:/usr/bin:/bin:$bindir
unset TMPDIR npm_config_cache PIP_CACHE_DIR CARGO_HOME XDG_CONFIG_HOME XDG_CACHE_HOME \
	PYTHONPATH VIRTUAL_ENV PIP_FIND_LINKS
mkdir -p "$HOME/src/app"
git config --global user.name "Tools Example"
git config --global user.email "tools@localhost"
git config --global init.defaultBranch main

# A project with a build, a small Python package with its tests, and a
# history. No pytest.ini, setup.cfg or conftest.py: pytest looks for them in
# every directory above.
cd "$HOME/src/app"
printf 'all:\n\t@echo built\n' >Makefile
mkdir -p pkg/calc tests
cat >pkg/pyproject.toml <<'EOF'
[build-system]
requires = ["setuptools"]
build-backend = "setuptools.build_meta"

[project]
name = "calc"
version = "0.1.0"
EOF
cat >pkg/calc/__init__.py <<'EOF'
def twice(x):
    return 2 * x
EOF
cat >tests/test_calc.py <<'EOF'
import sys
sys.path.insert(0, "pkg")
from calc import twice

def test_twice():
    assert twice(21) == 42

def test_tmp_path(tmp_path):
    (tmp_path / "f").write_text("x")
    assert (tmp_path / "f").read_text() == "x"
EOF
printf '.tmp/\n.npm-cache/\n.pip-cache/\nvenv/\n.pytest_cache/\n__pycache__/\nbuild/\n*.egg-info/\n' >.gitignore
git init -q && git add -A && git commit -qm "First version"
cd /

echo "== the README's worked example, as printed"
printf '%s\n' "$block"
eval "$block"
[ "$PWD" = "$HOME/src/app" ] || { echo "the example did not cd into the project" >&2; exit 1; }
[ -n "${policy:-}" ] || { echo "the example set no \$policy" >&2; exit 1; }

# Whether the policy has I 1: its pairs are key NUL value NUL.
has_invisible=$(printf '%s' "$policy" | base64 -d | tr '\0' '\n' |
	awk 'NR % 2 == 1 { key = $0; next } key == "I" && $0 == "1" { found = 1 } END { print found ? 1 : 0 }')
echo "== the policy has I (hidden paths answer as missing): $has_invisible"

failed=()
pending=()
out=$top/out
err=$top/err

# check NEEDS_I WHAT -- COMMAND...: runs COMMAND under the policy; it must
# exit 0 and print nothing on standard error that reads as a warning or an
# error. NEEDS_I is 1 for a check known to need the key I.
check() {
	local needs_i=$1 what=$2
	shift 3
	echo "== $what: $*"
	local status=0
	sandbox --policy "$policy" -- "$@" >"$out" 2>"$err" || status=$?
	cat "$out"
	if [ "$status" -eq 0 ] && ! grep -Eqi 'warn|error|fatal|denied|unable|disabled|not permitted' "$err"; then
		cat "$err" >&2
		echo "   ok"
		return 0
	fi
	echo "   status $status, standard error:"
	sed 's/^/   | /' "$err"
	if [ "$needs_i" = 1 ] && [ "$has_invisible" = 0 ]; then
		echo "   PENDING: needs I (a hidden path above or around the project answers EACCES, not ENOENT)"
		pending+=("$what")
	else
		echo "   FAILED"
		failed+=("$what")
	fi
	return 0
}

check 0 "the example's own build" -- make

# pytest looks for its configuration and conftest.py in every directory
# above the project, and raises on EACCES.
if python3 -c 'import pytest' 2>/dev/null; then
	check 1 "pytest" -- python3 -m pytest -q -p no:cacheprovider tests
	check 1 "pytest with its cache" -- python3 -m pytest -q tests
	if ! grep -q "2 passed" "$out"; then
		echo "   (pytest did not report 2 passed)"
	fi
else
	echo "== pytest is not installed (Debian's python3-pytest): skipped"
fi

# git reads ~/.config/git/ignore and attributes where they are; a missing
# one must be missing, not locked.
echo 'int x;' >extra.c
check 1 "git status" -- git status --short
check 1 "git add" -- git add extra.c
check 1 "git commit" -- git commit -qm "Committed in the sandbox"
[ "$(git log -1 --format=%s)" = "Committed in the sandbox" ] || failed+=("git commit: no commit")
check 1 "git clone of a local repository into the project" -- git clone -q "$PWD" clones/app
[ -f clones/app/Makefile ] || failed+=("git clone: no work tree")
check 1 "git clone, then commit in the clone" -- \
	sh -c 'cd clones/app && echo more >>Makefile && git commit -qam "In the clone"'
check 1 "git worktree add" -- git worktree add -q -b feature trees/feature
[ -f trees/feature/.git ] || failed+=("git worktree add: no work tree")
check 1 "git commit in the worktree" -- \
	sh -c 'cd trees/feature && echo feature >>Makefile && git commit -qam "On the feature"'
check 1 "git submodule add" -- \
	git -c protocol.file.allow=always submodule add -q "$PWD/clones/app" modules/app
check 1 "git status with a submodule" -- git status --short

# pip installs a package from a directory of the project into a venv, with
# its cache where --with python puts it (PIP_CACHE_DIR), never in ~/.cache.
if ! grep -q PIP_CACHE_DIR <<<"$block"; then
	echo "== the README's example does not set PIP_CACHE_DIR, which --with python asks for:"
	echo "   pip will warn that its cache is disabled"
fi
if python3 -c 'import venv, ensurepip' 2>/dev/null; then
	check 0 "python3 -m venv" -- python3 -m venv venv
	# A wheel made here by hand needs nothing to build it.
	python3 - <<'EOF'
import zipfile
with zipfile.ZipFile("calc-0.1.0-py3-none-any.whl", "w") as w:
    w.write("pkg/calc/__init__.py", "calc/__init__.py")
    w.writestr("calc-0.1.0.dist-info/METADATA",
               "Metadata-Version: 2.1\nName: calc\nVersion: 0.1.0\n")
    w.writestr("calc-0.1.0.dist-info/WHEEL",
               "Wheel-Version: 1.0\nGenerator: hand\nRoot-Is-Purelib: true\nTag: py3-none-any\n")
    w.writestr("calc-0.1.0.dist-info/RECORD",
               "calc/__init__.py,,\ncalc-0.1.0.dist-info/METADATA,,\n"
               "calc-0.1.0.dist-info/WHEEL,,\ncalc-0.1.0.dist-info/RECORD,,\n")
EOF
	check 0 "pip install of a local wheel" -- \
		venv/bin/pip install -q --no-index ./calc-0.1.0-py3-none-any.whl
	check 0 "the installed package" -- venv/bin/python -c 'import calc; assert calc.twice(2) == 4'
	# Built from its directory where the venv can build wheels.
	if venv/bin/python -c 'import setuptools, wheel' 2>/dev/null; then
		check 0 "pip install of a local directory" -- \
			venv/bin/pip install -q --no-index --no-build-isolation --force-reinstall ./pkg
	else
		echo "== the venv has no setuptools and wheel to build ./pkg with: skipped"
	fi
	if [ -d "$HOME/.cache" ]; then
		echo "== something wrote $HOME/.cache from inside the sandbox" >&2
		failed+=("pip: the user's cache written")
	fi
else
	echo "== python3's venv or ensurepip is missing (Debian's python3-venv): pip skipped"
fi

echo
if ((${#pending[@]})); then
	echo "pending until the policy has I (${#pending[@]}):"
	printf '  %s\n' "${pending[@]}"
fi
if ((${#failed[@]})); then
	echo "failed (${#failed[@]}):" >&2
	printf '  %s\n' "${failed[@]}" >&2
	exit 1
fi
echo "== all worked"
