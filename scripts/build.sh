#!/usr/bin/env bash
# Configures and builds every deliverable, test and benchmark into build/
# (or $KY_BUILD_DIR). Arguments are passed to CMake's configure step after
# the defaults (-DCMAKE_BUILD_TYPE=RelWithDebInfo), so they can replace them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/env.sh"
bash "$ROOT/scripts/install-deps.sh"
mkdir -p "$CCACHE_DIR"
cmake -S "$ROOT" -B "$KY_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$KY_BUILD_DIR" -j"$KY_JOBS"
