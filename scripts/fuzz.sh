#!/usr/bin/env bash
# Runs one fuzz target for longer than the test command does, over its committed seeds:
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]
# TARGET is a name under tests/fuzz/corpus (FrameScanner, ConfigSnapshot, ...); SECONDS
# defaults to 300. The fuzz targets come from the sanitizer build of "scripts/konfex.sh test"
# (folder build-san, or $KONFEX_BUILD_DIR-san), which this script brings up to date. Inputs
# found on the way are kept in <build>/fuzz/TARGET; a crash, hang or sanitizer report is written
# there as crash-*, timeout-* or leak-* and the script fails. Once fixed, put that input into
# tests/fuzz/corpus/TARGET so the test command checks it from then on.
# "scripts/fuzz.sh list" names the targets.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${KONFEX_BUILD_DIR:-$ROOT/build}-san
TARGET=${1:-}
SECONDS_TO_RUN=${2:-300}
shift 2 || shift $# || true

if [ -z "$TARGET" ] || [ "$TARGET" = list ]; then
    ls "$ROOT/tests/fuzz/corpus"
    [ -n "$TARGET" ] || { echo "usage: $0 TARGET [SECONDS] [libFuzzer options]" >&2; exit 2; }
    exit 0
fi
if [ ! -d "$ROOT/tests/fuzz/corpus/$TARGET" ]; then
    echo "No fuzz target $TARGET; one of: $(ls "$ROOT/tests/fuzz/corpus" | tr '\n' ' ')" >&2
    exit 2
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    echo "No sanitizer build in $BUILD_DIR: run scripts/konfex.sh test first" >&2
    exit 2
fi

cmake --build "$BUILD_DIR" --target "fuzz_$TARGET"
source "$ROOT/tests/sanitizers/options.sh"
FOUND=$BUILD_DIR/fuzz/$TARGET
mkdir -p "$FOUND"
exec "$BUILD_DIR/bin/fuzz_$TARGET" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$FOUND/" "$@" "$FOUND" "$ROOT/tests/fuzz/corpus/$TARGET"
