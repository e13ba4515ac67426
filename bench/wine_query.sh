#!/usr/bin/env bash
# Target: under Wine, one all-values reading with hq5n-query.exe, the whole program from start to
# exit, takes well under the Windows window's own read of the same request, which waits its fixed
# two seconds before it looks at the reply.
# Usage: bench/wine_query.sh [RUNS]   (after scripts/test, or a default and a windows build)
source "$(dirname "$0")/../scripts/lib.sh"
runs=${1:-11}
exec scripts/under-wine build/default/sim/hq5n-sim bash -c '
    runs=$1
    times=()
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        env LANG=zh_CN.UTF-8 wine build/windows/cli/hq5n-query.exe --port COM5 all >/dev/null 2>&1 || exit 1
        times+=($(( ($(date +%s%N) - start) / 1000000 )))
    done
    median=$(printf "%s\n" "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
    echo "hq5n-query.exe under Wine, one all-values reading, median of $runs: $median ms"
    echo "the Windows window, the same request: 2000 ms wait before it reads the reply"
' bench "$runs"
