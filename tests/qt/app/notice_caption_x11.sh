#!/usr/bin/env bash
# The window and its first notice on a real X server with a window manager: the titles the window
# manager shows are exactly the captions, with nothing appended; and the legacy WM_NAME that older
# tools read is the same text, also when the program runs under LANG=C.
# Usage: notice_caption_x11.sh HQ5N_CONFIGURATOR   (run under xvfb-run)
set -euo pipefail
configurator=$1
export LANG=C.UTF-8 LC_ALL=C.UTF-8

openbox >/dev/null 2>&1 &
wm=$!
# The window manager first, so that it manages the windows from the start.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
log=$(mktemp)
LANG=C LC_ALL=C QT_QPA_PLATFORM=xcb "$configurator" --demo >"$log" 2>&1 &
app=$!
trap 'kill $app $wm 2>/dev/null || true' EXIT

titles() {
    for window in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
        net=$(xprop -id "$window" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
        legacy=$(xprop -id "$window" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p')
        # A title counts only when both names say it.
        [ "$net" = "$legacy" ] && echo "$net"
    done
}

for _ in $(seq 200); do
    seen=$(titles | sort)
    if grep -qx '提示' <<<"$seen" && grep -qx 'HQ5N变送器modbus组态器' <<<"$seen"; then
        exit 0
    fi
    sleep 0.1
done
echo "window titles seen: ${seen:-none}" >&2
cat "$log" >&2
exit 1
