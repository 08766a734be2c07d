#!/usr/bin/env bash
# The installed program, as a package or `cmake --install` lays it out: install the build into a
# scratch DESTDIR, check what lands there, then start the installed binary, far from the build tree,
# and close it as a user would.
# Run on an X server with a window manager (tests/tools/with-x.sh). Usage: install_tree.sh BUILD_DIR
set -euo pipefail
# shellcheck source=SCRIPTDIR/tools/lib.sh
source "$(dirname "$0")/tools/lib.sh"

build=$1
work=$scratch

root=$work/root
prefix=/usr
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/install.log"
usr=$root$prefix

# What a user gets, and nothing more: no headers, libraries, test programs or build helpers.
expected=$(sort <<EOF
${prefix#/}/bin/NumoraXWindow
${prefix#/}/share/applications/numora.desktop
${prefix#/}/share/icons/hicolor/16x16/apps/numora.png
${prefix#/}/share/icons/hicolor/48x48/apps/numora.png
${prefix#/}/share/icons/hicolor/scalable/apps/numora.svg
${prefix#/}/share/man/man1/NumoraXWindow.1
${prefix#/}/share/metainfo/org.example.numora.metainfo.xml
EOF
)
installed=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [[ "$installed" != "$expected" ]]; then
  fail "installed files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$installed") >&2 || true
fi

# The menu entry must lead to what was installed: its command, its icon, its window.
entry() {  # entry KEY: the value of KEY in the installed menu entry
  sed -n "s/^$1=//p" "$usr/share/applications/numora.desktop"
}
exec_name=$(entry Exec)
[[ -x "$usr/bin/$exec_name" ]] || fail "the menu entry runs '$exec_name', which is not installed in bin/"
icon=$(entry Icon)
for size in 16 48; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  # The theme trusts the directory's size: an icon of another size is scaled blurry or rejected.
  actual=$(identify -format '%wx%h' "$png" 2>/dev/null || echo missing)
  [[ "$actual" == "${size}x${size}" ]] || fail "$png is $actual, not ${size}x${size}"
done
[[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ]] || fail "no scalable icon named '$icon'"
cp -r "$usr/share/icons/hicolor" "$work/hicolor"
gtk-update-icon-cache --quiet --ignore-theme-index "$work/hicolor" ||
  fail "gtk-update-icon-cache rejects the icon tree"
grep -q "$icon" "$work/hicolor/icon-theme.cache" || fail "the icon cache does not list '$icon'"

# Started from an empty directory, with the build tree out of sight, the program must still run.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && exec "$usr/bin/NumoraXWindow") &
pid=$!
kill_on_exit "$pid"
window=$(main_window "$pid" 20)
if [[ -z "$window" ]]; then
  fail "the installed program shows no window"
else
  # A launcher groups the window under its menu entry by WM_CLASS's class part.
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= ".*", "\(.*\)"$/\1/p')
  wm_class=$(entry StartupWMClass)
  [[ "$class" == "$wm_class" ]] || fail "the window's class is '$class', the menu entry expects '$wm_class'"
  wmctrl -i -c "$window"
  if wait_until_ended "$pid" 10; then
    status=0
    wait "$pid" || status=$?
    check "the installed program's exit status after its window closed" 0 "$status"
  else
    fail "the installed program still runs 10 s after its window was closed"
  fi
fi
finish
