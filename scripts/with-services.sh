#!/usr/bin/env bash
# Runs a command with the keyring, PulseAudio and a display; expects to be
# inside a session bus (dbus-run-session). Everything started here is stopped
# when the script ends, whatever the command's exit status.
set -euo pipefail
runtime="$(mktemp -d /tmp/nembit-runtime.XXXXXX)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
keyring_pid=""
pulse_pid=""
command_pid=""

# Stops one process ("123") or one process group ("-123") we started.
stop() {
  local target="$1"
  [[ -n "$target" ]] || return 0
  kill -TERM -- "$target" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 -- "$target" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL -- "$target" 2>/dev/null || true
}
cleanup() {
  # The command's group goes too, with anything it left running.
  if [[ -n "$command_pid" ]]; then stop "-$command_pid"; fi
  stop "$pulse_pid"
  stop "$keyring_pid"
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# An unlocked keyring for the libsecret backend, kept in the foreground of a
# child so its pid is ours to stop. In the foreground it prints no variables:
# its control socket is the one it makes in the runtime folder.
echo -n nembit-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
for _ in $(seq 50); do [[ -S "$runtime/keyring/control" ]] && break; sleep 0.1; done
if [[ -S "$runtime/keyring/control" ]]; then
  export GNOME_KEYRING_CONTROL="$runtime/keyring"
else
  echo "[test] the keyring did not start; keyring tests will fail"
fi

# PulseAudio: one null sink for the speakers, and a microphone: an input fed by
# what is played into the nembit_mic sink. Not daemonised, so it stays our child.
# The two run at different rates, as a computer's output and microphone often do.
pulseaudio --daemonize=no --exit-idle-time=-1 -n \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=nembit_speakers rate=48000 sink_properties=device.description=Speakers" \
  --load="module-null-sink sink_name=nembit_mic sink_properties=device.description=Microphone" \
  --load="module-remap-source source_name=nembit_microphone master=nembit_mic.monitor source_properties=device.description=Microphone" \
  >/dev/null 2>&1 </dev/null &
pulse_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || echo "[test] PulseAudio did not start; audio tests will fail"
pactl set-default-sink nembit_speakers >/dev/null 2>&1 || true
pactl set-default-source nembit_microphone >/dev/null 2>&1 || true

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# A child, not exec, so the clean-up above still runs when it ends. It runs in
# a process group of its own (with its display server) that a signal to this
# script stops at once. The display server does not reset when its last client
# leaves: a reset turns away a client still connecting at that moment, and an
# app starting while a screenshot or window query ends would die with "could
# not connect to display".
status=0
setsid xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@" <&0 &
command_pid=$!
wait "$command_pid" || status=$?
exit "$status"
