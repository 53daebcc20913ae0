#!/usr/bin/env bash
# Installs what is missing, builds, and then runs the tests or starts the program.
#   scripts/konfex.sh test   install + sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer,
#                            fuzz targets; clang++) in build-san + every test and a short run of
#                            every fuzz target
#   scripts/konfex.sh run    install + optimised build in build + start the program (demo module)
#   scripts/konfex.sh tsan   install + ThreadSanitizer build in build-tsan + the integration tests
# Extra arguments after "run" go to the program; after "tsan", to ctest (default: the integration
# tests that start no other program).
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${KONFEX_BUILD_DIR:-$ROOT/build}
MODE=${1:-test}
shift || true

RUN_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-tools-dev qt6-l10n-tools
    qt6-translations-l10n libgl-dev libssl-dev libhidapi-dev libzip-dev libqrencode-dev
    libsqlite3-dev ffmpeg fonts-dejavu-core adwaita-icon-theme
    libqt6network6) # its OpenSSL TLS backend serves the cloud directory's HTTPS
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth sqlite3 zip unzip python3 zbar-tools)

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

# A clang++ build with the sanitizers in $2 into folder $1, tests on; further arguments go to
# cmake. -O1 keeps the stacks readable and compiles faster than -O2; NDEBUG as in every build.
sanitizer_build() {
    local dir=$1 sanitizers=$2
    shift 2
    CXX=clang++-14 cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DKONFEX_SANITIZE="$sanitizers" \
        -DKONFEX_BUILD_TESTS=ON -DKONFEX_WERROR=ON "$@" ${KONFEX_CMAKE_ARGS:-}
    cmake --build "$dir" --parallel "$(nproc)"
}

source "$ROOT/tests/sanitizers/options.sh"

case "$MODE" in
    test)
        install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
        sanitizer_build "$BUILD_DIR-san" "address;undefined" -DKONFEX_FUZZ=ON
        ctest --test-dir "$BUILD_DIR-san" --output-on-failure --parallel "$(nproc)" --timeout 900
        ;;
    tsan)
        install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
        sanitizer_build "$BUILD_DIR-tsan" thread -DKONFEX_BUILD_BENCH=OFF
        # clang 14's ThreadSanitizer runtime aborts in a child forked by a threaded process
        # ("CHECK failed: tsan_rtl.cpp:234"), so the tests that start a program (label
        # "integration-process") are left out.
        if [ $# -eq 0 ]; then set -- -L '^integration$'; fi
        ctest --test-dir "$BUILD_DIR-tsan" --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
        ;;
    run)
        install_missing "${RUN_PACKAGES[@]}"
        build "${KONFEX_BUILD_TESTS:-OFF}"
        if [ $# -eq 0 ]; then set -- --demo; fi
        exec "$BUILD_DIR/bin/konfex" "$@"
        ;;
    *)
        echo "usage: $0 test|run|tsan [program or ctest arguments]" >&2
        exit 2
        ;;
esac
