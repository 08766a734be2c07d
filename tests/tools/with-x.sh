#!/usr/bin/env bash
# Runs a command on a fresh X server of its own (Xvfb) with a real window manager (openbox), once
# both are ready; fails if either does not start. The command learns the server's pid from
# WITH_X_SERVER_PID. Ends with the command's exit status, the server and the window manager with it.
# Usage: with-x.sh [--no-wm] [--xvnc] [--screen WIDTHxHEIGHT] COMMAND [ARGS...]
#   --xvnc    TigerVNC's X server in place of Xvfb: it takes monitors of a test's own
#             (xrandr --setmonitor), which Xvfb ignores. It serves no viewer: no RFB port, no
#             password, a socket that only this user can open.
#   --screen  the screen's size (1280x1024 by default)
#
# The desktop is the same whoever runs it: nothing of the caller's own desktop reaches the command
# (see hermetic_desktop below), so the tests pass on a developer's machine with input methods,
# screen readers, themes and rc files of its own as on a bare CI machine.
set -euo pipefail

wm=1
server=xvfb
screen=1280x1024
while (($# > 0)); do
  case "$1" in
    --no-wm) wm=0 ;;
    --xvnc) server=xvnc ;;
    --screen)
      [[ "${2:-}" =~ ^[0-9]+x[0-9]+$ ]] || { echo "with-x: --screen WIDTHxHEIGHT" >&2; exit 2; }
      screen=$2
      shift
      ;;
    *) break ;;
  esac
  shift
done

# Without them there is no desktop to give: the test is skipped (77, CTest's SKIP_RETURN_CODE),
# saying why, and never run on another display.
server_program=Xvfb
[[ $server == xvnc ]] && server_program=Xvnc
for program in "$server_program" xprop $( ((wm)) && echo openbox); do
  if ! command -v "$program" >/dev/null; then
    echo "SKIPPED: $program not installed (tools/setup.sh test installs it): no display of the" \
      "test's own"
    exit 77
  fi
done

work=$(mktemp -d)

# hermetic_desktop DIR: an empty home and XDG folders in DIR, GTK's own input method and look, one
# locale, and no settings, modules, buses or screen reader inherited from the caller's session.
hermetic_desktop() {
  local home=$1/home
  mkdir -p "$home"/{.config,.local/share,.cache,runtime}
  chmod 700 "$home/runtime"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/runtime
  export XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg
  # ~/.gtkrc-2.0 is now the empty home's; rc files, modules and module paths only if a test names
  # them for its program.
  unset GTK2_RC_FILES GTK_RC_FILES GTK_MODULES GTK_PATH GTK_EXE_PREFIX GTK_DATA_PREFIX \
    GTK_IM_MODULE_FILE GTK_THEME GTK_DEBUG GDK_DEBUG GDK_NATIVE_WINDOWS
  # An input method installed on the machine (ibus, fcitx) declares itself the default for every
  # locale; the tests type through GTK's own (compose sequences, Ctrl+Shift+U), and XIM's server
  # is nobody's.
  export GTK_IM_MODULE=gtk-im-context-simple
  unset XMODIFIERS QT_IM_MODULE CLUTTER_IM_MODULE
  # One locale, whatever the caller's language: messages and the toolkit's own texts in English.
  unset LC_ALL LC_CTYPE LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY LC_MESSAGES LC_PAPER LC_NAME \
    LC_ADDRESS LC_TELEPHONE LC_MEASUREMENT LC_IDENTIFICATION LANGUAGE
  export LANG=C.UTF-8
  # No session bus, accessibility bus or screen reader of the caller's: a test that reads through
  # the accessibility tree starts a bus of its own (run-journey.sh), on this display alone.
  unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS NO_AT_BRIDGE GNOME_ACCESSIBILITY \
    ACCESSIBILITY_ENABLED SESSION_MANAGER DESKTOP_AUTOSTART_ID
  export GSETTINGS_BACKEND=memory
  # Fonts as the system configures them; Python's modules as Debian installs them.
  unset FONTCONFIG_FILE FONTCONFIG_PATH XENVIRONMENT XAUTHORITY PYTHONPATH PYTHONHOME \
    PYTHONSTARTUP PYTHONUSERBASE
}
hermetic_desktop "$work"

cleanup() {
  if [[ -n "${wm_pid:-}" ]]; then kill "$wm_pid" 2>/dev/null || true; fi
  if [[ -n "${x_pid:-}" ]]; then kill "$x_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd lets the server pick a free display number, so runs never collide.
exec {fd}>"$work/display"
if [[ $server == xvnc ]]; then
  # No RFB port, and the one listener TigerVNC 1.15 insists on is a socket only this user can
  # open, in this run's own directory: no viewer can connect, so no security scheme is needed to
  # keep one out. 1.12 takes the same options.
  Xvnc -displayfd "$fd" -geometry "$screen" -depth 24 -nolisten tcp -noreset -rfbport -1 \
    -rfbunixpath "$work/rfb.socket" -rfbunixmode 0600 -SecurityTypes None \
    >"$work/xserver.log" 2>&1 &
else
  Xvfb -displayfd "$fd" -screen 0 "${screen}x24" -nolisten tcp -noreset >"$work/xserver.log" 2>&1 &
fi
x_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
exec {fd}>&-
[[ -s "$work/display" ]] || {
  echo "with-x: the X server ($server) did not start" >&2
  cat "$work/xserver.log" >&2
  exit 1
}
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
# For tests of the server going away under a running program.
export WITH_X_SERVER_PID=$x_pid

if ((wm)); then
  # An empty configuration, not /dev/null: that one is a syntax error, which openbox reports in a
  # dialog of its own that it may show over the windows under test at any time.
  printf '<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' >"$work/rc.xml"
  openbox --sm-disable --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # A window manager that follows the EWMH names itself on the root window
  # (_NET_SUPPORTING_WM_CHECK) once it manages windows; tests that start before that see windows
  # without frames, places or close boxes, so no window manager within 10 s is a failure.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-x: the window manager (openbox) did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
fi

"$@"
