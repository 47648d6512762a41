#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer (a Debug
# build in build-sanitize/, or $KY_SANITIZE_BUILD_DIR) and runs every test
# there as scripts/test.sh does: missing packages installed, the tests in a
# network namespace of their own when run as root. Every AddressSanitizer
# report of a test or of a program it starts is written to a file in
# <build folder>/sanitizer-reports/; UndefinedBehaviorSanitizer (gcc's) writes
# to standard error whatever it is told, so its reports are taken from the
# tests' output. Both are printed at the end; the exit status is non-zero on
# any failed test or any report. See tests/sanitizers/README.md.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export KY_BUILD_DIR="${KY_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
# A cache of its own: the instrumented objects would otherwise push the
# normal build's out of the shared one.
export CCACHE_DIR="${KY_SANITIZE_CCACHE_DIR:-$HOME/.cache/pelkora-ccache-sanitize}"
# shellcheck source=scripts/env.sh
source "$ROOT/scripts/env.sh"
REPORTS="$KY_BUILD_DIR/sanitizer-reports"

# The build runs instrumented programs too (the demo maker): no leak check
# (Qt keeps process-wide objects until exit), and undefined behaviour fails
# the build. The tests get their options from CMake (tests/sanitizers/).
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

rm -rf "$REPORTS"
mkdir -p "$REPORTS"
set +e
bash "$ROOT/scripts/test.sh" -DCMAKE_BUILD_TYPE=Debug -DKY_SANITIZE=address,undefined \
  -DKY_BUILD_BENCHMARKS=OFF "-DKY_SANITIZER_REPORT_DIR=$REPORTS"
rc=$?
set -e

reports=()
while IFS= read -r -d '' f; do reports+=("$f"); done < <(find "$REPORTS" -type f -print0 | sort -z)
# Reports in the output of the tests, passed or failed (CTest keeps it all).
OUTPUT="$KY_BUILD_DIR/Testing/Temporary/LastTest.log"
PATTERN='runtime error:|ERROR: (AddressSanitizer|LeakSanitizer)'
inline=0
if [ -f "$OUTPUT" ]; then
  inline=$(grep -c -E "$PATTERN" "$OUTPUT" || true)
fi
echo "--- sanitizer reports: ${#reports[@]} in files, $inline in the tests' output"
for f in "${reports[@]}"; do
  echo "=== $(basename "$f")"
  head -n 60 "$f"
done
if [ "$inline" -gt 0 ]; then
  grep -n -E -A 12 "$PATTERN" "$OUTPUT" | head -n 400
fi
if [ $(( ${#reports[@]} + inline )) -gt 0 ] && [ "$rc" -eq 0 ]; then
  rc=1
fi
exit "$rc"
