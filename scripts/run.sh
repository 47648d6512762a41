#!/usr/bin/env bash
# Installs what is missing, builds every deliverable and starts the main program.
#
# Without arguments the main program opens (and activates) the demo project.
# The build makes the demo (build/out/demo, by tests/demo/ky_make_demo_project);
# it is copied on the first run to
#   ${PELKORA_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Drevant/Pelkora/Demo}
# A later run refreshes that copy from the build only while it is as copied
# (checked against the manifest written beside it, see
# "ky_make_demo_project --manifest": the lock file, the project file's
# backups and the window layout kept in the project file do not count); a
# copy the user changed is never overwritten.
# With arguments they are passed to the main program as they are.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/env.sh"
bash "$ROOT/scripts/build.sh"
APP="$KY_BUILD_DIR/out/bin/Pelkora"
if [ ! -x "$APP" ]; then
  echo "Built into $KY_BUILD_DIR/out."
  exit 0
fi
if [ "$#" -gt 0 ]; then
  exec "$APP" "$@"
fi

DEMO_SRC="$KY_BUILD_DIR/out/demo"
MAKER="$KY_BUILD_DIR/out/bin/ky_make_demo_project"
DEMO_DIR="${PELKORA_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Drevant/Pelkora/Demo}"
MANIFEST="$DEMO_DIR.manifest"
if [ ! -f "$DEMO_SRC/Pelkora.project" ] || [ ! -x "$MAKER" ]; then
  echo "No demo project in $DEMO_SRC (it is made with the tests)."
  exec "$APP"
fi

# Checksums of the files below a folder that the user's changes show in.
manifest_of() {
  "$MAKER" --manifest "$1"
}

copy_demo() {
  local tmp="$DEMO_DIR.new.$$"
  rm -rf "$tmp"
  mkdir -p "$(dirname "$DEMO_DIR")"
  cp -a "$DEMO_SRC" "$tmp"
  rm -rf "$DEMO_DIR"
  mv "$tmp" "$DEMO_DIR"
  manifest_of "$DEMO_DIR" > "$MANIFEST"
}

if [ ! -e "$DEMO_DIR" ]; then
  copy_demo
  echo "Demo project copied to $DEMO_DIR"
elif [ -f "$MANIFEST" ] && [ "$(manifest_of "$DEMO_DIR")" = "$(cat "$MANIFEST")" ]; then
  if [ "$(manifest_of "$DEMO_SRC")" != "$(cat "$MANIFEST")" ]; then
    copy_demo
    echo "Demo project refreshed in $DEMO_DIR"
  fi
else
  echo "Demo project in $DEMO_DIR was changed; it is kept as it is."
fi
exec "$APP" "$DEMO_DIR"
