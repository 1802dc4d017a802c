#!/usr/bin/env bash
# Runs a command with the keyring, PulseAudio and a display; expects to be
# inside a session bus (dbus-run-session).
set -euo pipefail
runtime="$(mktemp -d /tmp/nembit-runtime.XXXXXX)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
cleanup() {
  pulseaudio --kill >/dev/null 2>&1 || true
  rm -rf "$runtime"
}
trap cleanup EXIT

# An unlocked keyring for the libsecret backend.
eval "$(echo -n nembit-test | gnome-keyring-daemon --unlock --components=secrets)" || true
export GNOME_KEYRING_CONTROL

# PulseAudio: one null sink for the speakers, and a microphone: an input fed by
# what is played into the nembit_mic sink.
pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=nembit_speakers sink_properties=device.description=Speakers" \
  --load="module-null-sink sink_name=nembit_mic sink_properties=device.description=Microphone" \
  --load="module-remap-source source_name=nembit_microphone master=nembit_mic.monitor source_properties=device.description=Microphone" \
  >/dev/null 2>&1 || echo "[test] PulseAudio did not start; audio tests will fail"
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink nembit_speakers >/dev/null 2>&1 || true
pactl set-default-source nembit_microphone >/dev/null 2>&1 || true

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec xvfb-run -a "$@"
