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

# Xvfb picks a free display number itself and writes it to fd 3: no race
# with other servers started at the same time.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$wm_home/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
  [ -s "$wm_home/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
display=$(tr -d '[:space:]' <"$wm_home/display" 2>/dev/null)
if [ -z "$display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
  echo "SKIP: Xvfb could not start" >&2
  exit 77
fi
export DISPLAY=":$display"

# openbox with its defaults; it is up once it names itself on the root.
# A busy machine may take a while to start it.
HOME="$wm_home" openbox --sm-disable >"$wm_home/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "FAIL: openbox did not start on :$display" >&2
  cat "$wm_home/openbox.log" >&2
  exit 1
fi

QT_QPA_PLATFORM=xcb "$@"
