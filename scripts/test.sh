#!/usr/bin/env bash
# Sets up, builds and runs every test. Real services the tests use are started
# here: a session bus with an unlocked keyring, a PulseAudio daemon with null
# sinks, and a virtual display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec dbus-run-session -- "$root/scripts/with-services.sh" \
  ctest --test-dir "${NEMBIT_BUILD_DIR:-$root/build}" --output-on-failure -j"$(nproc)" "$@"
