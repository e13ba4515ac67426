#!/usr/bin/env bash
# Runs a program of the Windows edition under Wine, in a fresh prefix of its own, with three Wine
# COM ports led to simulated transmitters on pseudo-terminals: COM5 answers, COM6 stays silent,
# COM7 answers with a bad CRC. Every transmitter holds the test values fixed.
# Usage: wine_tests.sh HQ5N-SIM PROGRAM [ARGUMENT]...
set -euo pipefail
sim=$1
shift
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sims=()
cleanup() {
    wineserver -k 2>/dev/null || true
    [ ${#sims[@]} -eq 0 ] || kill "${sims[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

values=(--set instant-flow=12.5 --set working-flow=13.5 --set total-low=123.456 --set total-high=42
        --set temperature=-10 --set pressure=101.325 --set frequency=200 --set current=20 --set unit=7)
serve() {
    local port=$1
    shift
    "$sim" "${values[@]}" --link "$work/$port" "$@" >/dev/null &
    sims+=($!)
}
serve COM5
serve COM6 --fault silent
serve COM7 --fault bad-crc
for port in COM5 COM6 COM7; do
    for _ in $(seq 100); do [ -e "$work/$port" ] && break; sleep 0.05; done
    [ -e "$work/$port" ] || { echo "no simulated transmitter on $port" >&2; exit 1; }
done

wineboot -i 2>/dev/null
# Wine leads its COM ports to /dev/ttyS* unless the registry names a device; it reads the names
# when the wineserver starts.
for port in COM5 COM6 COM7; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "$work/$port" /f >/dev/null
done
wineserver -k
wineserver -w

# Wine picks its CJK fonts from the code page of this locale; it need not be generated.
LANG=zh_CN.UTF-8 wine "$@"
