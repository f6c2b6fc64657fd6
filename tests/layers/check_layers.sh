#!/bin/bash
# The folders of src/ are layers that depend one way. Each may include
# from the folders listed for it below and from nothing above; the
# kernel folder may take from the policy only its shared vocabulary
# (policy.h: path sizes, access modes). A file and its header count as one
# unit, and no unit may reach itself through the includes of others.
# Usage: check_layers.sh <source dir>
set -u
root=${1:?usage: check_layers.sh <source dir>}
cd "$root/src" || exit 2

# What each layer may include, its own folder first.
allowed() {
	case $1 in
	kernel) echo "kernel policy/policy.h" ;;
	policy) echo "policy" ;;
	inspect) echo "inspect kernel policy" ;;
	supervision) echo "supervision inspect kernel policy" ;;
	tool) echo "tool supervision inspect kernel policy" ;;
	*) return 1 ;;
	esac
}

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

for file in */*.h */*.cpp; do
	layer=${file%%/*}
	if ! rules=$(allowed "$layer"); then
		echo "$file: folder $layer is no known layer" >&2
		status=1
		continue
	fi
	while read -r name; do
		# Relative to the including file, else to src/ (the tool's form).
		target=$(realpath -m --relative-to=. "$layer/$name")
		[ -f "$target" ] || target=$(realpath -m --relative-to=. "$name")
		if [ ! -f "$target" ]; then
			echo "$file: includes \"$name\", which is no file of src/" >&2
			status=1
			continue
		fi
		ok=0
		for rule in $rules; do
			case $target in "$rule" | "$rule"/*) ok=1 ;; esac
		done
		if [ $ok = 0 ]; then
			echo "$file: layer $layer may not include $target (allowed: $rules)" >&2
			status=1
		fi
		from=${file%.*}
		to=${target%.*}
		[ "$from" = "$to" ] || echo "$from $to" >>"$edges"
	done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done

# tsort names every unit on a loop and fails.
if ! loops=$(tsort "$edges" 2>&1 >/dev/null) || [ -n "$loops" ]; then
	echo "include loop between units:" >&2
	echo "$loops" >&2
	status=1
fi
exit $status
