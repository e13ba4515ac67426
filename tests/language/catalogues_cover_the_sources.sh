#!/bin/bash
# Every text the sources mark for the catalogues (Tr, Translatable) has its translation: an
# English one in en.po where it is written in Chinese, a Chinese one in zh_CN.po where it is
# written in English. A text left out would be said in the language it is written in; a
# translation that lost a {N} would leave a part of the message unsaid.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source"
find . -path ./build -prune -o -path ./tests -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort >"$work/files"
xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=Translatable \
         --no-location -o "$work/marked.pot" -f "$work/files"
# Each catalogue holds only texts of the other language.
msggrep --msgid -E -e '[一-鿿]' "$work/marked.pot" -o "$work/chinese.pot"
msggrep --msgid -v -E -e '[一-鿿]' "$work/marked.pot" -o "$work/english.pot"
status=0
for pair in "en.po chinese.pot" "zh_CN.po english.pot"; do
    set -- $pair
    [ -s "$work/$2" ] || continue
    # The window's texts the reader says too are in en.po without a mark in the sources.
    msgcmp "language/$1" "$work/$2" 2>"$work/said" || { echo "language/$1 lacks the texts below" >&2; status=1; }
    grep -v 'this message is not used' "$work/said" >&2 || true
done
for catalogue in language/en.po language/zh_CN.po; do
    # shellcheck disable=SC2016
    msgexec -i "$catalogue" sh -c '
        slots() { grep -o "{[1-9]}" | sort | tr -d "\n"; }
        [ -z "$MSGEXEC_MSGID" ] && exit 0
        [ "$(slots)" = "$(printf "%s" "$MSGEXEC_MSGID" | slots)" ] ||
            { echo "'"$catalogue"': the translation of \"$MSGEXEC_MSGID\" has other slots" >&2; exit 1; }' ||
        status=1
done
exit $status
