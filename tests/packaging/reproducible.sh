#!/usr/bin/env bash
# The same commit builds the same bytes: the Debian package, both Windows programs, their zip and
# their installer, built twice from copies of the sources at different paths, at different times,
# under different umasks, time zones and locales and with different parallelism, with the commit's date as
# SOURCE_DATE_EPOCH, as Debian's reproducible-builds practice builds them.
# Usage: reproducible.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)

build() { # TREE UMASK TZ LOCALE JOBS
    local tree=$1
    mkdir -p "$tree"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
    (
        cd "$tree"
        umask "$2"
        export TZ=$3 LC_ALL=$4 CMAKE_BUILD_PARALLEL_LEVEL=$5
        cmake --preset run >/dev/null
        cmake --build --preset run >/dev/null
        packaging/make_deb.sh build/run >/dev/null
        cmake --preset windows >/dev/null
        cmake --build --preset windows --target windows_zip windows_msi >/dev/null
    )
}

build "$work/a" 022 UTC C.UTF-8 "$(nproc)"
sleep 1 # another second on every clock
build "$work/another/path" 002 Asia/Shanghai C 2

same=0
for product in build/run/hq5n-configurator_*_amd64.deb build/windows/win32/hq5n-configurator.exe \
               build/windows/cli/hq5n-query.exe build/windows/hq5n-configurator-*-windows-x64.zip \
               build/windows/hq5n-configurator-*-windows-x64.msi; do
    first=$(compgen -G "$work/a/$product")
    second=$(compgen -G "$work/another/path/$product")
    if cmp -s "$first" "$second"; then
        same=$((same + 1))
    else
        echo "differs between the two builds: $product" >&2
    fi
done
[ "$same" -eq 5 ]
