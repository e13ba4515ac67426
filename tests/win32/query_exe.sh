#!/usr/bin/env bash
# hq5n-query.exe under Wine as a Windows script runs it, against the simulated transmitters behind
# Wine's COM ports (scripts/under-wine): COM5 answers, COM6 is silent, COM7 answers with a bad CRC,
# COM13 puts noise and a silence before every reply; and one behind a serial device server.
# Usage: under-wine HQ5N-SIM query_exe.sh HQ5N-QUERY.EXE VERSION
set -uo pipefail
query=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Into files: helpers that Wine starts keep a pipe open after the program ends, so that a command
# substitution would wait for ever.
# The reader says its texts in Windows's language, which Wine takes from the locale: English here,
# whatever the machine's, and Chinese below.
in_english=(env LC_ALL=C.UTF-8)
run() { "${in_english[@]}" wine "$query" "$@" >"$work/out" 2>"$work/err"; }
out() { cat "$work/out"; }
err() { cat "$work/err"; }

run --port COM5 all; status=$?; out=$(out)
[ $status -eq 0 ] || fail "all values: exit $status"
[ "$(printf '%s\n' "$out" | sed -n 1p)" = "instant-flow (Instant flow): 12.5 kg/m" ] || fail "all values, first line: $out"
[ "$(printf '%s\n' "$out" | sed -n 9p)" = "unit (Unit): kg/m" ] || fail "all values, last line: $out"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 9 ] || fail "all values: $(printf '%s\n' "$out" | wc -l) lines"

run --port com5 --format json unit pressure; status=$?; out=$(out)
[ $status -eq 0 ] || fail "json: exit $status"
grep -qE '"kind":"unit","answered_by":1,"response_ms":[0-9.]+,"values":\{"unit":"kg/m"\}\}$' <<<"$out" || fail "json unit: $out"
grep -q '"values":{"pressure":101.325}}$' <<<"$out" || fail "json pressure: $out"

# A scan finds the one transmitter on COM5, at its speed, and no other address.
run --port COM5 --scan --station 1-3 --format json; status=$?; out=$(out)
[ $status -eq 0 ] || fail "scan: exit $status: $(err)"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "scan: $out"
grep -qE '^\{"time":"[^"]+","station":1,"baud":9600,"answered_by":1,' <<<"$out" || fail "scan: $out"
grep -q '1 transmitter found' "$work/err" || fail "scan: $(err)"

run --port COM5 --format csv --interval 100 --count 2 unit; status=$?; out=$(out)
[ $status -eq 0 ] || fail "csv: exit $status"
[ "$(printf '%s\n' "$out" | sed -n 1p)" = "time,station,kind,instant-flow,working-flow,total-low,total-high,temperature,pressure,frequency,current,unit,error_kind,exception_code,error,answered_by,response_ms" ] ||
    fail "csv header: $out"
[ "$(printf '%s\n' "$out" | grep -cE ',unit,,,,,,,,,kg/m,,,,1,[0-9.]+$')" -eq 2 ] || fail "csv rows: $out"
# The poll ends with the station's health on standard error, as on Linux.
grep -qE 'station 1: 2 readings, 0 failed; response min/median/95%/max [0-9.]+/[0-9.]+/[0-9.]+/[0-9.]+ ms' "$work/err" ||
    fail "poll summary: $(err)"

# Behind a serial device server (ser2net, started by under-wine): raw TCP, and RFC 2217 setting the
# remote port's speed; and behind a Modbus TCP gateway.
for port in "$HQ5N_SERIAL_SERVER_RAW" "$HQ5N_SERIAL_SERVER_RFC2217" "$HQ5N_MODBUS_TCP_GATEWAY"; do
    run --port "$port" --format json all; status=$?; out=$(out)
    [ $status -eq 0 ] || fail "$port: exit $status: $(err)"
    grep -q '"instant-flow":12.5,.*"unit":"kg/m"}}$' <<<"$out" || fail "$port: $out"
done
# ser2net lets a device go a moment after its client has left, and turns the next one away until
# then: asked again until the server takes it.
for _ in $(seq 50); do
    run --port "$HQ5N_SERIAL_SERVER_RFC2217" --baud 4800 --timeout 300 unit; status=$?
    [ $status -ne 3 ] && break
    sleep 0.1
done
[ $status -eq 1 ] || fail "RFC 2217 at 4800 reaches a transmitter at 9600: exit $status: $(err)"

run --port COM3 all; status=$?; err=$(err)
[ $status -eq 3 ] || fail "missing port: exit $status"
grep -q 'Port COM3 does not exist' <<<"$err" || fail "missing port: $err"
# In Chinese under a Chinese Windows, its catalogue compiled in; the values' errors for scripts stay
# as the window says them in every language. Wine reads the language from an installed locale.
if localedef -i zh_CN -f UTF-8 "$work/zh_CN.UTF-8" 2>/dev/null; then
    env LOCPATH="$work" LC_ALL=zh_CN.UTF-8 wine "$query" --port COM3 all >"$work/out" 2>"$work/err"
    grep -q '串口打开失败! 串口 COM3 不存在。' "$work/err" || fail "missing port, in Chinese: $(err)"
    env LOCPATH="$work" LC_ALL=zh_CN.UTF-8 wine "$query" --port COM5 unit >"$work/out" 2>"$work/err"
    [ "$(out)" = "unit (单位): kg/m" ] || fail "a reading, in Chinese: $(out) $(err)"
else
    fail "no zh_CN locale could be made for Wine (the locales package)"
fi

run --port COM7 --timeout 500 --format json unit; status=$?; out=$(out)
[ $status -eq 1 ] || fail "bad CRC: exit $status"
grep -q '"error_kind":"bad-crc"' <<<"$out" || fail "bad CRC: $out"

# Noise that the line fell silent after is a frame of its own, thrown away: every reply is read.
run --port COM13 --format json --interval 0 --count 5 --trace pressure; status=$?; out=$(out)
[ $status -eq 0 ] || fail "noise before a silence: exit $status: $(err)"
[ "$(grep -c '"values":{"pressure":101.325}}$' <<<"$out")" -eq 5 ] || fail "noise before a silence: $out"
grep -q '11 22 33' "$work/err" || fail "noise before a silence, not traced: $(err)"

run --port COM6 --timeout 300 --format csv unit; status=$?; out=$(out)
[ $status -eq 1 ] || fail "no response: exit $status"
grep -q ',no-response,,未获得变送器响应!,,$' <<<"$out" || fail "no response: $out"

# COM9 answers every request 4 s late: a reply that comes after its wait is over is never shown as
# another request's value (working flow 13.5, instant flow 12.5).
run --port COM9 --timeout 3000 --format json working-flow instant-flow working-flow; status=$?; out=$(out)
[ $status -le 1 ] || fail "late replies: exit $status"
! grep -q '"instant-flow":13.5\|"working-flow":12.5' <<<"$out" || fail "late reply shown for the next request: $out"
[ "$(grep -c '"kind"' <<<"$out")" -eq 3 ] || fail "late replies: $out"

# A request left owed by one run is on record for every user's programs, not in the user's own
# temporary folder: emptied between the runs here, as another user's run would have its own. COM9
# answers 4 s late, so the first run's reply (working flow 13.5) comes during the second's wait.
# First every reply still due on COM9 is let out: the records are cleared below, and a reply owed to
# an earlier run whose record is gone is no one's to tell from the next run's (a slow machine's run
# above ends before its last reply comes). A request of another shape is answered after them.
run --port COM9 --timeout 20000 unit || fail "COM9's earlier replies: $(out) $(cat "$work/err")"
rm -rf "$WINEPREFIX/drive_c/ProgramData/hq5n"
run --port COM9 --timeout 1000 working-flow
ls "$WINEPREFIX/drive_c/ProgramData/hq5n/"*.owed >/dev/null 2>&1 || fail "no record in ProgramData\\hq5n"
rm -rf "$WINEPREFIX/drive_c/users/"*/Temp/hq5n
run --port COM9 --timeout 5000 --format json instant-flow; out=$(out)
! grep -q '"instant-flow":13.5' <<<"$out" || fail "the earlier run's late reply shown as this one's value: $out"
grep -q '"error_kind":"ambiguous"' <<<"$out" || fail "the earlier run's late reply not seen as such: $out"

# Ctrl-C (Wine hands SIGINT to the console control handler): a poll ends cleanly with what it did,
# a reading that never completed ends with 128 + SIGINT.
"${in_english[@]}" wine "$query" --port COM5 --format csv --interval 100 unit >"$work/poll" 2>&1 &
poll=$!
for _ in $(seq 100); do [ "$(wc -l <"$work/poll")" -ge 3 ] && break; sleep 0.1; done
kill -INT $poll
wait $poll; status=$?
[ $status -eq 0 ] || fail "Ctrl-C ends a poll: exit $status"
[ "$(wc -l <"$work/poll")" -ge 3 ] || fail "Ctrl-C ends a poll: $(cat "$work/poll")"

# The request traced is out: the reader is then in its reply wait.
"${in_english[@]}" wine "$query" --port COM6 --timeout 600000 --trace unit >"$work/wait" 2>"$work/wait.err" &
waiting=$!
for _ in $(seq 600); do grep -q ' > 01 03 ' "$work/wait.err" && break; sleep 0.1; done
grep -q ' > 01 03 ' "$work/wait.err" || fail "the request never went out: $(cat "$work/wait.err")"
kill -INT $waiting
wait $waiting; status=$?
[ $status -eq 130 ] || fail "Ctrl-C during the first reply wait: exit $status"
[ ! -s "$work/wait" ] || fail "Ctrl-C during the first reply wait printed: $(cat "$work/wait")"
# COM5 served at URL (modbus-tcp://HOST:0), its messages in $work/NAME.err; in $serving its pid and in
# $served the URL it serves at, once it does (empty if it never did).
serve() { # URL NAME
    "${in_english[@]}" wine "$query" --port COM5 --serve "$1" >"$work/$2" 2>"$work/$2.err" &
    serving=$!
    served=
    for _ in $(seq 600); do
        served=$(grep -oE 'served at modbus-tcp://[^ ]+:[0-9]+' "$work/$2.err" | sed 's/served at //')
        [ -n "$served" ] && break
        sleep 0.1
    done
    [ -n "$served" ] || fail "--serve $1 did not serve: $(cat "$work/$2.err")"
}
# The line shared with Modbus TCP clients: COM5 served, read through it by libmodbus (mbpoll, a
# program of the build machine's) and by hq5n-query.exe itself, then Ctrl-C and the summary.
serve modbus-tcp://0 serve
if [ -n "$served" ]; then
    mbpoll -m tcp -p "${served##*:}" -a 1 -r 17 -c 1 -t 4:float -B -1 127.0.0.1 >"$work/mbpoll" 2>&1
    grep -qE '^\[17\]:[[:space:]]+-10$' "$work/mbpoll" || fail "mbpoll through --serve: $(cat "$work/mbpoll")"
    run --port "$served" --format json pressure; out=$(out)
    grep -q '"values":{"pressure":101.325}}$' <<<"$out" || fail "hq5n-query.exe through --serve: $out $(err)"
fi
kill -INT $serving
wait $serving; status=$?
[ $status -eq 0 ] || fail "Ctrl-C ends serving: exit $status $(cat "$work/serve.err")"
grep -q 'Modbus TCP station 1: 2 requests forwarded, 2 answered' "$work/serve.err" ||
    fail "serving's summary: $(cat "$work/serve.err")"

# A scan through --serve finds COM5's one transmitter at the gateway's speed, and no other address:
# the server's own wait decides when each address is answered.
serve modbus-tcp://0 scan
if [ -n "$served" ]; then
    run --port "$served" --scan --station 1-2 --timeout 3000 --format json; status=$?; out=$(out)
    [ $status -eq 0 ] || fail "a scan through --serve: exit $status: $(err)"
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "a scan through --serve: $out"
    grep -qE '^\{"time":"[^"]+","station":1,"baud":null,"answered_by":1,' <<<"$out" ||
        fail "a scan through --serve: $out"
    grep -q 'is a Modbus TCP gateway' "$work/err" || fail "a scan through --serve: $(err)"
fi
kill -INT $serving
wait $serving

# The same on IPv6's loopback, read by hq5n-query.exe over IPv6 too.
serve 'modbus-tcp://[::1]:0' serve6
if [ -n "$served" ]; then
    [[ $served == 'modbus-tcp://[::1]:'* ]] || fail "served on IPv6 at $served"
    run --port "$served" --format json pressure; out=$(out)
    grep -q '"values":{"pressure":101.325}}$' <<<"$out" || fail "hq5n-query.exe through [::1]: $out $(err)"
fi
kill -INT $serving
wait $serving
grep -q 'Modbus TCP client \[::1\]: 1 connection' "$work/serve6.err" ||
    fail "serving on [::1], its summary: $(cat "$work/serve6.err")"

run --version
grep -qx "hq5n-query $2" "$work/out" || fail "--version: $(out)"
exit $((failures > 0))
