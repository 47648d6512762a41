# Shared environment of the build scripts (sourced).
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export KY_BUILD_DIR="${KY_BUILD_DIR:-$ROOT/build}"
export KY_JOBS="${KY_JOBS:-$(nproc)}"
# Most tests wait on peers, sockets and timers (the suite's CPU time is under
# 40 % of its tests' wall time), so CTest runs two more than KY_JOBS.
export KY_TEST_JOBS="${KY_TEST_JOBS:-$((KY_JOBS + 2))}"
# One compiler cache per user, shared by every clone: paths are hashed
# relative to the clone's root so a fresh clone in another folder hits.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pelkora-ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
