#!/usr/bin/env bash
# Installs what is missing, builds, and then runs the tests or starts the program.
#   scripts/konfex.sh test   install + build + every test
#   scripts/konfex.sh run    install + build + start the program (demo module)
# Extra arguments after "run" go to the program.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${KONFEX_BUILD_DIR:-$ROOT/build}
MODE=${1:-test}
shift || true

RUN_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-tools-dev qt6-l10n-tools
    qt6-translations-l10n libgl-dev libssl-dev libhidapi-dev libzip-dev libqrencode-dev
    libsqlite3-dev ffmpeg fonts-dejavu-core adwaita-icon-theme)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth sqlite3 zip unzip python3)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
    local type=${KONFEX_BUILD_TYPE:-RelWithDebInfo}
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DKONFEX_BUILD_TESTS="$1" -DKONFEX_WERROR=ON ${KONFEX_CMAKE_ARGS:-}
    cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}

case "$MODE" in
    test)
        install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
        build ON
        ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
        ;;
    run)
        install_missing "${RUN_PACKAGES[@]}"
        build "${KONFEX_BUILD_TESTS:-OFF}"
        if [ $# -eq 0 ]; then set -- --demo; fi
        exec "$BUILD_DIR/bin/konfex" "$@"
        ;;
    *)
        echo "usage: $0 test|run [program arguments]" >&2
        exit 2
        ;;
esac
