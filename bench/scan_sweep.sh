#!/usr/bin/env bash
# Not a timing: a sweep too long for the tests. One transmitter at station 50, at the character
# rate of its speed, answers every request after DELAY ms, for every DELAY from 0 to 500 ms in steps
# of 10, at both speeds; each time the addresses 45 to 80 are scanned at that speed. Every line
# should say "found", with no problem; the tests try the delays that were once missed.
# Usage: bench/scan_sweep.sh [STEP_MS]   (after scripts/test, or a default build)
source "$(dirname "$0")/../scripts/lib.sh"
step=${1:-10}
query=build/default/cli/hq5n-query
sim=build/default/sim/hq5n-sim
missed=0
for baud in 9600 4800; do
    for delay in $(seq 0 "$step" 500); do
        coproc SIM { exec "$sim" --station 50 --baud "$baud" --delay "$delay" --pace --broadcast-silent; }
        read -r device <&"${SIM[0]}"
        found=$("$query" --port "$device" --scan --station 45-80 --baud "$baud" --format json 2>/dev/null)
        kill "$SIM_PID"
        wait "$SIM_PID" 2>/dev/null || true
        if grep -q '"station":50' <<<"$found" && ! grep -q '"problem"' <<<"$found"; then
            echo "$baud bit/s, $delay ms: found"
        else
            echo "$baud bit/s, $delay ms: MISSED $found"
            missed=$((missed + 1))
        fi
    done
done
echo "$missed missed"
[ "$missed" -eq 0 ]
