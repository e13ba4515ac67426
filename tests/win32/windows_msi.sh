#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine (run by under-wine): installed for the user
# without an administrator, both programs in place and the reader starting from there, the window
# in the Start menu, an uninstall entry with the version; uninstalled, nothing of it left.
# Usage: windows_msi.sh MSI VERSION
set -euo pipefail
msi="Z:${1//\//\\}"
version=$2
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
programs="$user_dir/AppData/Local/Programs/HQ5N"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/HQ5N Modbus Configurator.lnk"
fail() { echo "windows_msi: $*" >&2; exit 1; }

wine msiexec /i "$msi" /qn || fail "the install failed: $?"
for file in hq5n-configurator.exe hq5n-query.exe LICENSES.txt; do
    test -s "$programs/$file" || fail "not installed: $file"
done
test -s "$shortcut" || fail "no Start-menu entry"
wine "$programs/hq5n-query.exe" --version 2>/dev/null | tr -d '\r' | grep -qx "hq5n-query $version" ||
    fail "the installed reader does not start"
# Windows keeps a per-user install's entry under HKCU; Wine 8 under HKLM.
entry=$(for root in HKCU HKLM; do
    wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null || true
done | tr -d '\r')
grep -q "DisplayName    REG_SZ    HQ5N Modbus Configurator" <<<"$entry" || fail "no uninstall entry: $entry"
grep -q "DisplayVersion    REG_SZ    $version" <<<"$entry" || fail "the uninstall entry has no version: $entry"

wine msiexec /x "$msi" /qn || fail "the uninstall failed: $?"
! test -e "$programs" || fail "left behind: $(ls "$programs")"
! test -e "$shortcut" || fail "the Start-menu entry is left"
