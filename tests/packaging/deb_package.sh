#!/usr/bin/env bash
# The Debian package as a user gets it: built from this build tree, unpacked into a root of its
# own, holding the programs, the menu entry, the icons and the manual pages, and asking for what
# the window needs beyond its libraries.
# Usage: deb_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
package=$work/out/hq5n-configurator_${version}_amd64.deb
test -f "$package"
dpkg-deb -x "$package" "$work/root"

for file in usr/bin/hq5n-configurator usr/bin/hq5n-query usr/bin/hq5n-sim \
            usr/share/applications/hq5n-configurator.desktop \
            usr/share/icons/hicolor/32x32/apps/hq5n-configurator.xpm \
            usr/share/icons/hicolor/64x64/apps/hq5n-configurator.png \
            usr/share/man/man1/hq5n-configurator.1.gz usr/share/man/man1/hq5n-query.1.gz \
            usr/share/man/man1/hq5n-sim.1.gz usr/share/doc/hq5n-configurator/changelog.gz \
            usr/share/doc/hq5n-configurator/copyright; do
    test -s "$work/root/$file" || { echo "missing: $file" >&2; exit 1; }
done
grep -qx 'Exec=hq5n-configurator' "$work/root/usr/share/applications/hq5n-configurator.desktop"
grep -qx 'Icon=hq5n-configurator' "$work/root/usr/share/applications/hq5n-configurator.desktop"
file "$work/root/usr/share/icons/hicolor/64x64/apps/hq5n-configurator.png" 2>/dev/null | grep -q '64 x 64' ||
    head -c 24 "$work/root/usr/share/icons/hicolor/64x64/apps/hq5n-configurator.png" | od -An -tx1 | tr -d ' \n' |
    grep -q '0000004000000040' || { echo "the icon is not 64 x 64" >&2; exit 1; }

depends=$(dpkg-deb -f "$package" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6serialport6 fonts-wqy-microhei qt6-translations-l10n; do
    grep -q "$needed" <<<"$depends" || { echo "Depends lacks $needed: $depends" >&2; exit 1; }
done
# The X plugin is in libqt6gui6; nothing else of the platform plugins is needed.
! grep -q "qt6-qpa-plugins" <<<"$depends" || { echo "Depends has qt6-qpa-plugins: $depends" >&2; exit 1; }
dpkg-deb -f "$package" Recommends | grep -q qt6-wayland || { echo "Recommends lacks qt6-wayland" >&2; exit 1; }
# The programs from the package answer, and the manual pages read.
"$work/root/usr/bin/hq5n-configurator" --version | grep -qF "$version"
"$work/root/usr/bin/hq5n-query" --help | grep -q 'KIND'
"$work/root/usr/bin/hq5n-sim" --help | grep -q 'pseudo-terminal'
zcat "$work/root/usr/share/man/man1/hq5n-query.1.gz" | grep -qF "\"$version\""
zcat "$work/root/usr/share/man/man1/hq5n-query.1.gz" | grep -q 'port-closed'
test -s "$work/root/usr/share/metainfo/hq5n-configurator.metainfo.xml"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$work/root/usr/share/metainfo/hq5n-configurator.metainfo.xml" >&2
fi
# Debian's policy, as lintian checks it: no errors, no warnings.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$package"
fi
