#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb, 1024x768) under a
# real window manager (openbox), so that stacking, focus and placement are
# the window manager's, as on a desktop.
#   under_window_manager.sh COMMAND [ARGS...]
# Exits 77 (the test's "skipped") only when Xvfb cannot start at all.
set -u

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed (scripts/setup installs it)" >&2
  exit 77
fi
for tool in openbox xprop xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/setup installs it)" >&2
    exit 1
  fi
done

# A display number nobody uses: no lock file and no socket.
display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
if [ -z "$display" ]; then
  echo "SKIP: no free X display number" >&2
  exit 77
fi

xvfb_pid=""
wm_pid=""
wm_home=$(mktemp -d)
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$wm_home"
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 100); do
  xprop -root >/dev/null 2>&1 && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root >/dev/null 2>&1; then
  echo "SKIP: Xvfb could not start on :$display" >&2
  exit 77
fi

# openbox with its defaults; it is up once it names itself on the root.
HOME="$wm_home" openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "FAIL: openbox did not start" >&2
  exit 1
fi

QT_QPA_PLATFORM=xcb "$@"
