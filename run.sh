#!/usr/bin/env bash
# Installs what is missing, builds and starts Pictomorph.
#   ./run.sh            the desktop program
#   ./run.sh cli ARGS   the command-line converter
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" >&2

if [ "${1:-}" = "cli" ]; then
  shift
  exe="$here/build/bin/pictomorph-cli"
else
  exe="$here/build/bin/pictomorph"
fi
if [ ! -x "$exe" ]; then
  echo "run.sh: $(basename "$exe") is not built yet in this version of Pictomorph" >&2
  exit 1
fi
exec "$exe" "$@"
