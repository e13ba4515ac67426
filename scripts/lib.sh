# Sourced by every script: strict mode, the repository as the working folder, the Debian packages
# each one needs, and the build of a preset.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Installs the Debian packages given that are not installed yet.
need_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Node-RED and its Modbus nodes, which tests run as a plant does, from the npm registry into
# build/node-red once. The Modbus nodes' later releases fetch a library from outside the registry.
need_node_red() {
    command -v npm >/dev/null || need_packages nodejs npm
    [ -x build/node-red/node_modules/.bin/node-red ] && return 0
    echo "Installing Node-RED into build/node-red" >&2
    for attempt in 1 2 3; do
        npm install --prefix build/node-red --no-audit --no-fund --loglevel=error \
            node-red@4.1.18 node-red-contrib-modbus@5.23.3 && return 0
        echo "npm failed (attempt $attempt of 3)" >&2
        sleep 10
    done
    return 1
}

# Configures PRESET and builds the TARGETs given, or everything.
build() {
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null
    if [ $# -gt 0 ]; then
        cmake --build --preset "$preset" --target "$@"
    else
        cmake --build --preset "$preset"
    fi
}

BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev qt6-svg-dev libcli11-dev libxcb1-dev libmosquitto-dev libsqlite3-dev libssl-dev libcivetweb-dev libjs-dygraphs fonts-wqy-microhei
                qt6-translations-l10n gettext)
WINDOWS_PACKAGES=(cmake ninja-build gettext g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest libcli11-dev wixl msitools faketime)
# The Windows edition's tests run under Wine; it draws Chinese only with a CJK font installed.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" libgtest-dev libbenchmark-dev libmodbus-dev xvfb
               xauth openbox x11-utils dpkg-dev lintian appstream wine wine64 ser2net mosquitto mosquitto-clients
               openssl socat man-db systemd qt6-base-private-dev libxkbcommon-dev at-spi2-core
               python3-pyatspi dbus chromium prometheus libcpp-httplib-dev mbpoll python3-pymodbus locales)
