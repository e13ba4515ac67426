#!/usr/bin/env bash
# The Windows program imports system DLLs only: copied alone to a PC, it must start; and it is
# released without debug sections.
# Usage: system_imports.sh PROGRAM.exe
set -euo pipefail
imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p')
echo "$imports"
allowed='^(KERNEL32|USER32|GDI32|COMCTL32|ADVAPI32|WS2_32|msvcrt)\.dll$'
if grep -viE "$allowed" <<<"$imports"; then
    echo "imports a DLL that Windows does not bring" >&2
    exit 1
fi
if x86_64-w64-mingw32-objdump -h "$1" | grep -q ' \.debug_'; then
    echo "carries debug sections" >&2
    exit 1
fi
