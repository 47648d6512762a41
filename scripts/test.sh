#!/usr/bin/env bash
# Builds everything and runs every test. Used as is by CI (.ci/run).
# Arguments go to the build's configure step (scripts/build.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/env.sh
source "$ROOT/scripts/env.sh"

bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh" "$@"

cd "$KY_BUILD_DIR"
CTEST=(ctest --output-on-failure -j"$KY_TEST_JOBS" --timeout 600)
# As root, CTest runs in a network namespace of its own with only lo up, so
# no test (nor anything it starts: discovery broadcasts, forwarding to
# 255.255.255.255) can reach beyond the machine. Tests that make their own
# namespaces still can, inside this one.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null \
   && unshare --net true 2>/dev/null; then
  echo "--- tests run in a network namespace of their own: only lo is up"
  RUN=(unshare --net sh -c 'ip link set lo up && exec "$@"' sh "${CTEST[@]}")
else
  echo "--- tests run in the machine's network: a private namespace needs root and unshare"
  RUN=("${CTEST[@]}")
fi
set +e
"${RUN[@]}" 2>&1 | tee "$KY_BUILD_DIR/ctest.log"
rc=${PIPESTATUS[0]}
set -e
echo "--- ccache"
ccache -s || true
# The CTest summary is the last thing printed.
echo "--- tests"
grep -E '^[0-9]+% tests passed|^The following tests|^[[:space:]]+[0-9]+ - ' "$KY_BUILD_DIR/ctest.log" || true
exit "$rc"
