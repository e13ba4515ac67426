#!/bin/bash
# hq5n-query and hq5n-sim say their texts in the user's language, chosen as gettext chooses it;
# what scripts match (the error values of JSON and CSV) stays as the window says it. No locale
# need be installed for it: the programs read the variables, not the C library's locale.
set -uo pipefail
build=$1
query=$build/cli/hq5n-query
sim=$build/sim/hq5n-sim
failures=0
# says VARIABLES -- COMMAND... TEXT: the command, run with only these locale variables, says TEXT.
says() {
    local variables=()
    while [ "$1" != -- ]; do variables+=("$1"); shift; done
    shift
    local text=${*: -1}
    local said
    said=$(env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE "${variables[@]}" "${@:1:$#-1}" 2>&1)
    if [[ $said != *"$text"* ]]; then
        echo "under ${variables[*]:-no locale}, ${*:1:$#-1} said: $said" >&2
        echo "  and not: $text" >&2
        failures=$((failures + 1))
    fi
}

for english in "" LANG=C LANG=en_US.UTF-8 "LC_ALL=C.UTF-8 LANG=zh_CN.UTF-8 LANGUAGE=zh_CN" \
               "LANG=zh_CN.UTF-8 LC_MESSAGES=en_GB.UTF-8"; do
    # shellcheck disable=SC2086
    set -- $english
    says "$@" -- "$query" --baud 1 unit "--baud must be 4800 or 9600, not '1'"
    says "$@" -- "$query" --port /dev/hq5n-none unit \
        "The serial port could not be opened! Device /dev/hq5n-none does not exist."
    says "$@" -- "$query" --demo temperature "temperature (Temperature): "
    says "$@" -- "$query" --port /dev/hq5n-none --interval 10 --count 1 --format json unit \
        '"error_kind":"port-closed","error":"串口未打开!"'
    says "$@" -- "$sim" --baud 1 "--baud wants a number from 4800 to 9600"
done
for chinese in LANG=zh_CN.UTF-8 LANG=zh_TW.UTF-8 "LANG=en_US.UTF-8 LANGUAGE=zh_CN:en" "LC_ALL=zh_CN.UTF-8 LANG=C"; do
    # shellcheck disable=SC2086
    set -- $chinese
    says "$@" -- "$query" --baud 1 unit "--baud 必须是 4800 或 9600,而不是 '1'"
    says "$@" -- "$query" --port /dev/hq5n-none unit "串口打开失败! 设备 /dev/hq5n-none 不存在。"
    says "$@" -- "$query" --demo temperature "temperature (温度): "
    says "$@" -- "$query" --help "显示本帮助并退出"
    says "$@" -- "$query" unit --count "--count 需要一个值"
    says "$@" -- "$sim" --baud 1 "--baud 需要 4800 到 9600 之间的数字"
done
exit $((failures > 0))
