#!/usr/bin/env bash
# What goes to a Windows PC: the two programs and the notices of everything compiled into them.
# Usage: windows_zip.sh ZIP
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cmake -E tar xf "$1"
ls
for file in hq5n-configurator.exe hq5n-query.exe LICENSES.txt; do
    test -s "$file" || { echo "missing: $file" >&2; exit 1; }
done
for notice in "CLI11" "University of Cincinnati" "mingw-w64" "GCC RUNTIME LIBRARY EXCEPTION"; do
    grep -q "$notice" LICENSES.txt || { echo "LICENSES.txt lacks: $notice" >&2; exit 1; }
done
# For Notepad: Windows line ends throughout.
! grep -q $'[^\r]$' LICENSES.txt || { echo "LICENSES.txt has a Unix line end" >&2; exit 1; }
