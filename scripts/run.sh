#!/usr/bin/env bash
# Sets up, builds and starts the app.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target nembit
exec "${NEMBIT_BUILD_DIR:-$root/build}/src/nembit" "$@"
