#!/usr/bin/env bash
# The window as a screen reader sees it over AT-SPI, on a real X server with an accessibility bus
# of its own: every control named by its label or text, never by what it shows, and the first
# notice's words readable through the text interface.
# Usage: xvfb-run -a dbus-run-session -- accessible_objects.sh HQ5N_CONFIGURATOR
set -euo pipefail
configurator=$1
here=$(dirname "$0")
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
log=$(mktemp)
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$configurator" --demo >"$log" 2>&1 &
app=$!
trap 'kill $app $bus 2>/dev/null || true' EXIT
/usr/bin/python3 "$here/accessible_objects.py" || { cat "$log" >&2; exit 1; }
