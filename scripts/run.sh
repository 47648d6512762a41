#!/usr/bin/env bash
# Installs what is missing, builds every deliverable and starts the main program
# when it has been built.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/env.sh"
bash "$ROOT/scripts/build.sh"
APP="$KY_BUILD_DIR/out/bin/Pelkora"
if [ -x "$APP" ]; then
  exec "$APP" "$@"
fi
echo "Built into $KY_BUILD_DIR/out."
