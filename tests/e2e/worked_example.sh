#!/usr/bin/env bash
# worked_example.sh README BINDIR
#
# Runs the README's worked example exactly as printed (the first sh block
# after its heading) on a real project in a fresh home directory, then the
# real tools the example is meant for under the same policy: make -j, git
# status, diff and commit, realpath, python3 with a venv and sqlite, a
# multiprocessing pool, echo >/dev/stderr, mktemp, and npm and cargo where
# they are installed. Any failure fails the test.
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

top=$(mktemp -d /tmp/worked-example.XXXXXX)
trap 'rm -rf "$top"' EXIT
export HOME=$top/home
# The system's tools first; the programs under test by name, as installed.
export PATH=/usr/local/bin:/usr/bin:/bin:$bindir
unset TMPDIR npm_config_cache
mkdir -p "$HOME/src/app"
git config --global user.name "Worked Example"
git config --global user.email "example@localhost"
git config --global init.defaultBranch main

# A small C project with a history.
cd "$HOME/src/app"
cat >main.c <<'EOF'
#include <stdio.h>
int twice(int);
int main(void) { printf("%d\n", twice(21)); return 0; }
EOF
cat >twice.c <<'EOF'
int twice(int x) { return 2 * x; }
EOF
printf 'app: main.o twice.o\n\t$(CC) -o $@ main.o twice.o\n' >Makefile
printf 'app\n*.o\n.tmp/\n.npm-cache/\nvenv/\n*.sqlite\n' >.gitignore
git init -q && git add -A && git commit -qm "First version"
cd /

echo "== the README's worked example, as printed"
printf '%s\n' "$block"
eval "$block"

# The example left us in the project with $policy and its environment set.
[ "$PWD" = "$HOME/src/app" ] || { echo "the example did not cd into the project" >&2; exit 1; }
[ -n "${policy:-}" ] || { echo "the example set no \$policy" >&2; exit 1; }

step() {
	echo "== $*"
	sandbox --policy "$policy" -- "$@"
}

step make -j
[ "$(./app)" = 42 ] || { echo "the build gave a wrong program" >&2; exit 1; }
echo 'int thrice(int x) { return 3 * x; }' >>twice.c
step git status --short
step git diff --stat
step git commit -qam "Thrice, committed in the sandbox"
[ "$(git log -1 --format=%s)" = "Thrice, committed in the sandbox" ]
step realpath .
[ "$(sandbox --policy "$policy" -- realpath ..)" = "$HOME/src" ]
step sh -c 'echo to standard error >/dev/stderr'
step sh -c 'f=$(mktemp) && echo temporary >"$f" && cat "$f" && rm "$f"'
step sh -c 'sort -S 1M -T "$TMPDIR" Makefile >/dev/null'
step python3 -m venv venv
step venv/bin/python -c '
import sqlite3
db = sqlite3.connect("data.sqlite")
db.execute("create table if not exists t (x)")
db.execute("insert into t values (42)")
db.commit()
print(db.execute("select sum(x) from t").fetchone()[0])'
step python3 -c '
from multiprocessing import Pool
def square(x):
    return x * x
if __name__ == "__main__":
    with Pool(2) as pool:
        assert pool.map(square, range(8)) == [x * x for x in range(8)]
        print("pool ok")'

if command -v npm >/dev/null 2>&1; then
	cat >package.json <<'EOF'
{"name": "app", "version": "1.0.0", "files": ["main.c"],
 "scripts": {"test": "node -e \"console.log(require('fs').realpathSync('.'))\""}}
EOF
	step npm test
	step npm pack --silent
	[ -f app-1.0.0.tgz ]
else
	echo "== npm is not installed: skipped"
fi

if command -v cargo >/dev/null 2>&1 && cargo --version >/dev/null 2>&1; then
	mkdir crate && cd crate
	mkdir src && echo 'fn main() { println!("crate ok"); }' >src/main.rs
	printf '[package]\nname = "crate"\nversion = "0.1.0"\nedition = "2021"\n' >Cargo.toml
	step cargo build -q
	step cargo run -q
	cd ..
else
	echo "== cargo is not installed: skipped"
fi

# And what the example keeps out.
mkdir -p "$HOME/.ssh" && echo secret >"$HOME/.ssh/id_rsa"
if sandbox --policy "$policy" -- cat "$HOME/.ssh/id_rsa" 2>/dev/null ||
	sandbox --policy "$policy" -- ls "$HOME" >/dev/null 2>&1 ||
	sandbox --policy "$policy" -- touch /etc/worked-example 2>/dev/null; then
	echo "the example's policy let through what it should refuse" >&2
	exit 1
fi
echo "== all worked"
