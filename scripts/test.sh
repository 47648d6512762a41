#!/usr/bin/env bash
# Builds everything and runs every test. Used as is by CI (.ci/run).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/env.sh
source "$ROOT/scripts/env.sh"

bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh"

cd "$KY_BUILD_DIR"
set +e
ctest --output-on-failure -j"$KY_JOBS" --timeout 600 2>&1 | tee "$KY_BUILD_DIR/ctest.log"
rc=${PIPESTATUS[0]}
set -e
echo "--- ccache"
ccache -s || true
# The CTest summary is the last thing printed.
echo "--- tests"
grep -E '^[0-9]+% tests passed|^The following tests|^[[:space:]]+[0-9]+ - ' "$KY_BUILD_DIR/ctest.log" || true
exit "$rc"
