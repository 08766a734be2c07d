#!/usr/bin/env bash
# Installs what Numora needs on Debian 12: `setup.sh build` for building and running,
# `setup.sh test` for that plus everything the tests and benchmarks use. Safe to run again.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libgtk2.0-dev libgail-dev libx11-dev)
test_packages=(
  libgtest-dev libbenchmark-dev hyperfine              # unit tests, benchmarks
  xvfb openbox x11-utils xdotool wmctrl imagemagick    # a real X desktop, driven and photographed
  debhelper dpkg-dev lintian desktop-file-utils appstream gtk-update-icon-cache  # the Debian package
  librsvg2-bin                                         # the About picture against its SVG source
  dbus-daemon dbus-session-bus-common at-spi2-core     # an accessibility bus, GTK 2's modules
  libatk-adaptor libgail-common python3-pyatspi xclip  # for it, a reader's view; the clipboard
  python3-xlib                                         # spare keys for slow programs; hostile peers
  gnome-themes-extra gtk2-engines gtk2-engines-pixbuf  # the desktops' GTK 2 themes (looks_*)
  x11-xserver-utils                                    # xrdb: a screen density for them
  clang-format clang-tidy shellcheck pyflakes3         # the lint gate (ctest -L lint)
  xsettingsd                                           # a desktop's settings changed live
  tigervnc-standalone-server                           # an X server with monitors of a test's own
  xtrace                                               # round trips to the X server, counted
)
# Reliability: libFuzzer and the sanitizers (clang), memcheck, the clipboard from outside.
test_packages+=(clang-14 libclang-rt-14-dev valgrind)
# A screen reader, heard through its debug log: without its recommended speech server, so that
# nothing of it outlives a journey or looks for a sound device.
bare_packages=(orca)
# An input method of a desktop's own, killed while composing (journey_input-method): without its
# configuration tools.
bare_packages+=(fcitx5 fcitx5-frontend-gtk2 fcitx5-chinese-addons)

case "${1:-}" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}" "${bare_packages[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
with_recommends=()
bare=()
for package in "${missing[@]}"; do
  if [[ " ${bare_packages[*]} " == *" $package "* ]]; then
    bare+=("$package")
  else
    with_recommends+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  "${sudo[@]}" apt-get update
fi
if ((${#with_recommends[@]} > 0)); then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${with_recommends[@]}"
fi
if ((${#bare[@]} > 0)); then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${bare[@]}"
fi
