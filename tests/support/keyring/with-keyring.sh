#!/bin/sh
# Runs a command (a test program and its arguments) beside a real Secret
# Service of its own: a private session bus (dbus-run-session) with a keyring
# daemon on it whose throw-away login keyring is unlocked, everything kept in
# a fresh folder that is removed afterwards. Headless: no display is needed.
# The command sees DBUS_SESSION_BUS_ADDRESS of that bus and
# QUENTA_TEST_KEYRING_PID, the keyring daemon's process, and
# QUENTA_TEST_KEYRING_PASSWORD, the keyring's password.
set -eu

if [ -z "${QUENTA_TEST_KEYRING_DIR:-}" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/quenta-keyring-XXXXXX")
  mkdir -p "$dir/data" "$dir/config" "$dir/run"
  chmod 700 "$dir/run"
  # The keyring's files and sockets go to the fresh folder, never the user's.
  export QUENTA_TEST_KEYRING_DIR="$dir" QUENTA_TEST_KEYRING_PASSWORD=throwaway HOME="$dir" XDG_DATA_HOME="$dir/data" \
    XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$dir"
  exit "$status"
fi

# Inside the bus: the daemon unlocks (making it on first use) the login
# keyring with the password on its input, then stays on the bus.
printf %s "$QUENTA_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# Ready once it owns the Secret Service's name.
gdbus wait --session --timeout 120 org.freedesktop.secrets
pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
  sed 's/^(uint32 \([0-9]*\),)$/\1/')
case "$pid" in
  '' | *[!0-9]*) echo "with-keyring: no keyring daemon on the bus" >&2; exit 1 ;;
esac
# A case may stop the daemon to play a service that hangs: it goes on and
# then ends with the bus.
trap 'kill -CONT "$pid" 2>/dev/null || true; kill "$pid" 2>/dev/null || true' EXIT
export QUENTA_TEST_KEYRING_PID="$pid"
"$@"
