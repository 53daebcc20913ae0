# The sanitizers' run-time options of the sanitizer builds, sourced by scripts/konfex.sh and
# scripts/fuzz.sh; values already in the environment win. Every report ends the process with an
# error, so a report fails its test. Qt and the system libraries are not instrumented: the
# suppression files beside this one name their frames only.
KONFEX_SANITIZER_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$KONFEX_SANITIZER_DIR/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$KONFEX_SANITIZER_DIR/tsan.supp:halt_on_error=1:second_deadlock_stack=1}
