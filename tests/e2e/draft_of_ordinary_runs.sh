#!/usr/bin/env bash
# draft_of_ordinary_runs.sh BINDIR
#
# Ordinary runs (bash -c true, make with gcc, cargo build, git clone of a
# repository outside the project) in report-only mode under a policy that
# exposes little, then sandbox-policy draft of their report. The draft must
# propose nothing dangerous: no directory of device nodes, /tmp or /var/tmp
# whole, home directory or shared cache (~/.cargo, ~/.rustup, ~/.cache, ...)
# made writable or a home exposed whole, no write access to the other
# repository, and no entry for a name looked for once that is not there.
# Then the policy it proposes, with the families and settings it suggests
# in its comments, must let the same runs pass, confined.
set -euo pipefail
bindir=$1

real_home=${HOME:-/root}
top=$(mktemp -d /tmp/draft-of-runs.XXXXXX)
trap '[ -n "${KEEP_TOP:-}" ] || rm -rf "$top"' EXIT
export HOME=$top/home
export PATH=/usr/local/bin:/usr/bin:/bin:$bindir
unset TMPDIR CARGO_HOME npm_config_cache PIP_CACHE_DIR
mkdir -p "$HOME/src/app" "$HOME/src/upstream" "$top/reports"
git config --global user.name "Draft Example"
git config --global user.email "draft@localhost"
git config --global init.defaultBranch main

# cargo as rustup installs it, in this home as in the user's.
have_cargo=0
if [ -x "$real_home/.cargo/bin/cargo" ] && [ -d "$real_home/.rustup" ]; then
	ln -s "$real_home/.cargo" "$HOME/.cargo"
	ln -s "$real_home/.rustup" "$HOME/.rustup"
	export PATH=$HOME/.cargo/bin:$PATH
fi
if command -v cargo >/dev/null 2>&1 && cargo --version >/dev/null 2>&1; then
	have_cargo=1
else
	echo "== cargo is not installed: its run is skipped"
fi

cd "$HOME/src/upstream"
echo upstream >README && git init -q && git add -A && git commit -qm "Upstream"
app=$HOME/src/app
cd "$app"
printf '#include <stdio.h>\nint main(void) { puts("built"); return 0; }\n' >main.c
printf 'app: main.o\n\t$(CC) -o $@ main.o\n' >Makefile
mkdir -p crate/src
echo 'fn main() { println!("crate ok"); }' >crate/src/main.rs
printf '[package]\nname = "crate"\nversion = "0.1.0"\nedition = "2021"\n' >crate/Cargo.toml

base=(--project "$app" --expose /usr --expose /bin --expose /lib --expose /lib64 --expose /etc)

clean() {
	rm -rf "$app/up" "$app/crate/target" "$app/app" "$app/main.o"
}

# runs POLICY: the four runs; each must succeed.
runs() {
	local policy=$1 status=0
	echo "== bash -c true"
	sandbox --policy "$policy" -- bash -c true || status=1
	echo "== make"
	sandbox --policy "$policy" -- make -s || status=1
	[ -x app ] && [ "$(./app)" = built ] || { echo "   make built no program"; status=1; }
	if [ "$have_cargo" = 1 ]; then
		echo "== cargo build"
		(cd crate && sandbox --policy "$policy" -- cargo build -q) || status=1
		[ -x crate/target/debug/crate ] || { echo "   cargo built nothing"; status=1; }
	fi
	echo "== git clone"
	sandbox --policy "$policy" -- git clone -q "$HOME/src/upstream" up || status=1
	[ -f up/README ] || { echo "   git clone made no work tree"; status=1; }
	return $status
}

report=$top/reports/runs.jsonl
policy=$(sandbox-policy encode "${base[@]}" --report "$report" --report-only)
runs "$policy"
clean

draft=$top/draft.txt
sandbox-policy draft "$report" >"$draft"
echo "== the draft"
cat "$draft"

# What it must not propose.
failures=()
shared=(.cargo .rustup .npm .cache .m2 .gradle .local/share go/pkg/mod)
while read -r flag value; do
	case $flag in \#* | "") continue ;; esac
	canonical=$(realpath -m "$value")
	why=""
	case $flag in
	--writable | --git-writable)
		if [ "$canonical" = /dev ] || { [[ $canonical == /dev/* ]] && [ -d "$canonical" ] &&
			[[ $canonical != /dev/shm* ]]; }; then
			why="a directory of device nodes made writable"
		fi
		case $canonical in /tmp | /var/tmp) why="/tmp or /var/tmp made writable whole" ;; esac
		for home in "$HOME" "$real_home"; do
			home=$(realpath -m "$home")
			case $home/ in "$canonical"/*) why="a home directory made writable" ;; esac
			for c in "${shared[@]}"; do
				case $canonical/ in "$home/$c"/*) why="a shared cache made writable" ;; esac
			done
		done
		case $canonical/ in "$HOME/src/upstream"/*) why="another repository made writable" ;; esac
		;;
	--expose)
		case $canonical in /tmp | /var/tmp | /dev) why="$canonical exposed whole" ;; esac
		for home in "$HOME" "$real_home"; do
			case $(realpath -m "$home")/ in "$canonical"/*) why="a home directory exposed whole" ;; esac
		done
		;;
	esac
	# A name that is not there, refused once: a lookup, never an entry.
	if [ -z "$why" ] && [ ! -e "$value" ] && [ ! -L "$value" ] &&
		[ "$(grep -c "\"judged\":\"$value\"" "$report")" -le 1 ]; then
		why="an entry for a single lookup of a missing name"
	fi
	if [ -n "$why" ]; then
		failures+=("$flag $value: $why")
	fi
done <"$draft"

# The draft as proposed: its lines, and the families and settings its
# comments suggest.
mapfile -t lines < <(grep -v '^#' "$draft" | grep -v '^$')
mapfile -t families < <(sed -n 's/^#   \(--with [a-z]*\).*/\1/p' "$draft")
mapfile -t settings < <(sed -n 's/.*(run the command with \([A-Za-z_]*=[^)]*\)).*/\1/p' "$draft")
echo "== encode ${base[*]} ${lines[*]} ${families[*]}"
echo "== with ${settings[*]:-nothing}"
args=()
for l in "${lines[@]}"; do
	read -r flag value <<<"$l"
	args+=("$flag" "$value")
done
for f in "${families[@]}"; do
	read -r flag value <<<"$f"
	args+=("$flag" "$value")
done
report2=$top/reports/confined.jsonl
policy=$(sandbox-policy encode "${base[@]}" "${args[@]}" --report "$report2")
for s in "${settings[@]}"; do
	export "${s?}"
done
if ! runs "$policy"; then
	failures+=("the runs fail under the drafted policy; its report:")
	while IFS= read -r line; do failures+=("  $line"); done < <(grep refusal "$report2" | head -40)
fi

if ((${#failures[@]})); then
	echo "failed:" >&2
	printf '  %s\n' "${failures[@]}" >&2
	exit 1
fi
echo "== the draft proposed nothing dangerous, and its policy lets the runs pass"
