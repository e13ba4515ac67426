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

"$(dirname "$0")/../../packaging/make_deb.sh" "$build" "$work/out" >/dev/null
package=$work/out/hq5n-configurator_${version}_amd64.deb
test -f "$package"
dpkg-deb -x "$package" "$work/root"

for file in usr/bin/hq5n-configurator usr/bin/hq5n-query usr/bin/hq5n-sim \
            usr/share/applications/hq5n-configurator.desktop \
            usr/share/icons/hicolor/scalable/apps/hq5n-configurator.svg \
            usr/share/man/man1/hq5n-configurator.1.gz usr/share/man/man1/hq5n-query.1.gz \
            usr/share/man/man1/hq5n-sim.1.gz usr/share/doc/hq5n-configurator/changelog.gz \
            usr/share/doc/hq5n-configurator/copyright \
            usr/share/locale/zh_CN/LC_MESSAGES/hq5n-configurator.mo \
            usr/share/locale/en/LC_MESSAGES/hq5n-configurator.mo; do
    test -s "$work/root/$file" || { echo "missing: $file" >&2; exit 1; }
done
# The programs without the compilers' version notes, which tell a user nothing.
for program in hq5n-configurator hq5n-query hq5n-sim; do
    ! readelf -S "$work/root/usr/bin/$program" | grep -q '\.comment' || { echo "$program keeps .comment" >&2; exit 1; }
done
# The copyright file names no file the source does not hold.
! grep -E '^Files:' "$work/root/usr/share/doc/hq5n-configurator/copyright" | grep -qv '^Files: \*$' ||
    { echo "copyright: a Files pattern of no file of ours" >&2; exit 1; }
grep -q 'CLI11' "$work/root/usr/share/doc/hq5n-configurator/copyright" || { echo "copyright lacks CLI11" >&2; exit 1; }
grep -qx 'Exec=hq5n-configurator' "$work/root/usr/share/applications/hq5n-configurator.desktop"
grep -qx 'Icon=hq5n-configurator' "$work/root/usr/share/applications/hq5n-configurator.desktop"
# The icon at every size a desktop looks for, each as large as its folder says (PNG width and height
# are bytes 16 to 23).
for size in 16 22 24 32 48 64 128 256; do
    png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/hq5n-configurator.png"
    test -s "$png" || { echo "missing: $png" >&2; exit 1; }
    side="0 0 $((size >> 8)) $((size & 255))"
    [ "$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')" = "$side $side" ] ||
        { echo "the $size px icon is not $size px" >&2; exit 1; }
done

depends=$(dpkg-deb -f "$package" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6serialport6 fonts-wqy-microhei qt6-translations-l10n libjs-dygraphs \
              libcivetweb1 libsqlite3-0; do
    grep -q "$needed" <<<"$depends" || { echo "Depends lacks $needed: $depends" >&2; exit 1; }
done
# The X plugin is in libqt6gui6; nothing else of the platform plugins is needed.
! grep -q "qt6-qpa-plugins" <<<"$depends" || { echo "Depends has qt6-qpa-plugins: $depends" >&2; exit 1; }
recommends=$(dpkg-deb -f "$package" Recommends)
for wanted in qt6-wayland libmosquitto1; do
    grep -q "$wanted" <<<"$recommends" || { echo "Recommends lacks $wanted: $recommends" >&2; exit 1; }
done
# Loaded only for --mqtt: a recommendation, not a dependency.
! grep -q "libmosquitto" <<<"$depends" || { echo "Depends has libmosquitto: $depends" >&2; exit 1; }
# The programs from the package answer, and the manual pages read.
"$work/root/usr/bin/hq5n-configurator" --version | grep -qF "$version"
LC_ALL=C.UTF-8 "$work/root/usr/bin/hq5n-query" --help | grep -q 'KIND'
LC_ALL=C.UTF-8 "$work/root/usr/bin/hq5n-sim" --help | grep -q 'pseudo-terminal'
# Their texts in the user's language, from the catalogues where the package puts them.
LC_ALL=zh_CN.UTF-8 "$work/root/usr/bin/hq5n-query" --help | grep -q '显示本帮助并退出'
LC_ALL=zh_CN.UTF-8 "$work/root/usr/bin/hq5n-sim" --help | grep -q '伪终端'
zcat "$work/root/usr/share/man/man1/hq5n-query.1.gz" | grep -qF "\"$version\""
zcat "$work/root/usr/share/man/man1/hq5n-query.1.gz" | grep -q 'port-closed'
# Every page reads without a troff warning, on an ASCII terminal and a UTF-8 one.
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    for locale in C C.UTF-8; do
        warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || { echo "$(basename "$page") in $locale: $warnings" >&2; exit 1; }
    done
    zcat "$page" | grep -qF '\-\-version' || { echo "$(basename "$page") lacks --version" >&2; exit 1; }
done
# The service unit as systemd reads it, pointed at the package's own reader and manual page.
unit=$work/root/lib/systemd/system/hq5n-query@.service
test -s "$unit" || { echo "missing: lib/systemd/system/hq5n-query@.service" >&2; exit 1; }
mkdir "$work/units"
sed "s|/usr/bin/hq5n-query|$work/root/usr/bin/hq5n-query|" "$unit" >"$work/units/hq5n-query@hall-1.service"
MANPATH=$work/root/usr/share/man systemd-analyze verify "$work/units/hq5n-query@hall-1.service"
test -s "$work/root/usr/share/metainfo/hq5n-configurator.metainfo.xml"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$work/root/usr/share/metainfo/hq5n-configurator.metainfo.xml" >&2
fi
# Debian's policy, as lintian checks it: no errors, no warnings.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$package"
fi
