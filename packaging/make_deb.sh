#!/usr/bin/env bash
# Makes the Debian package of a release build: cpack, with the modes the package's files and
# members are to have set here rather than taken from whoever builds it (cpack writes its staging
# folders and the package's ar members as the umask leaves them).
# Usage: make_deb.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=$1
out=${2:-$1}
umask 022
exec cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out"
