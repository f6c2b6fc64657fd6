#!/bin/sh
# Boots the AArch64 test machine and judges its run: passes only when the
# init program's result line reports every case passed.
#
#   run-vm.sh KERNEL INITRAMFS [TIME-LIMIT-SECONDS]
#
# Prints the init's line for each case, and the whole console on failure.
set -u

kernel=$1 initrd=$2 limit=${3:-480}

if [ ! -s "$kernel" ]; then
	echo "run-vm: no arm64 kernel at $kernel"
	echo "run-vm: fetch it once with scripts/install-deps-arm64 (or tests/vm/fetch-kernel.sh)"
	exit 1
fi
if ! command -v qemu-system-aarch64 >/dev/null; then
	echo "run-vm: qemu-system-aarch64 not found (package qemu-system-arm)"
	exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$(date +%s)
# -smp 1: with more CPUs every notification round trip is many times slower
# under emulation. -nic none: no network device, and no boot ROM for one.
# pauth=off: pointer authentication costs much under emulation and the
# sandbox does not depend on it.
timeout -k 10 "$limit" qemu-system-aarch64 \
	-M virt -accel tcg -cpu max,pauth=off -smp 1 -m 512 \
	-nographic -no-reboot -nic none \
	-kernel "$kernel" -initrd "$initrd" \
	-append "console=ttyAMA0 panic=-1 rdinit=/init" \
	</dev/null 2>&1 | tr -d '\r' >"$log"
end=$(date +%s)

grep -E '^(sandbox-vm:|init:|PASS |FAIL |SKIP |[a-z_]+\| )' "$log"
result=$(grep '^SANDBOX-VM-RESULT:' "$log" | tail -n 1)
echo "run-vm: ${result:-no result line} ($((end - start)) s)"

case "$result" in
*" failed=0 "*)
	passed=$(echo "$result" | sed -n 's/.*passed=\([0-9]*\).*/\1/p')
	if [ "${passed:-0}" -gt 0 ]; then
		exit 0
	fi
	echo "run-vm: no case ran"
	;;
"")
	if [ $((end - start)) -ge "$limit" ]; then
		echo "run-vm: the machine did not finish within $limit s"
	fi
	;;
esac
echo "run-vm: ---- console ----"
cat "$log"
exit 1
