#!/usr/bin/env bash
# Installs what Numora needs on Debian 12 or 13: `setup.sh build` for building and running,
# `setup.sh test` for that plus everything the tests and benchmarks use. Safe to run again.
# Every package named here exists under this name on both releases; a release that lacks one
# stops set-up before anything is installed, rather than leaving half a machine.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libgtk2.0-dev libgail-dev libx11-dev)
# The faces the windows name: GTK's "Sans" for the calculator and the About text, "Serif" bold
# italic for the About title. Without the extra set fontconfig slants DejaVu Serif Bold itself,
# and the title no longer looks like the screenshots the tests compare with.
build_packages+=(fonts-dejavu-core fonts-dejavu-extra)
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
  debootstrap                                          # fresh roots of a release (fresh-root.sh)
)
# Reliability: libFuzzer and the sanitizers (clang), memcheck, the clipboard from outside.
# The release's own clang (14 on Debian 12, 19 on 13), under the names both releases give it.
test_packages+=(clang libclang-rt-dev valgrind)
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
release=$(. /etc/os-release && echo "${PRETTY_NAME:-this system}")
lacking=()
for package in "${missing[@]}"; do
  candidate=$(apt-cache policy "$package" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
  [[ -n $candidate && $candidate != "(none)" ]] || lacking+=("$package")
done
if ((${#lacking[@]} > 0)); then
  echo "$0: $release has no package ${lacking[*]}; nothing installed" >&2
  exit 1
fi
# Packages that exist may still conflict or lack a dependency: apt is asked first, in a dry run.
simulate() {
  local reason
  if ! reason=$(DEBIAN_FRONTEND=noninteractive apt-get install --simulate "$@" 2>&1 >/dev/null)
  then
    reason=$(grep -m1 '^E:' <<<"$reason" || tail -n1 <<<"$reason")
    echo "$0: $release cannot install what the tests need ($reason); nothing installed" >&2
    exit 1
  fi
}
if ((${#with_recommends[@]} > 0)); then
  simulate "${with_recommends[@]}"
fi
if ((${#bare[@]} > 0)); then
  simulate --no-install-recommends "${bare[@]}"
fi
if ((${#with_recommends[@]} > 0)); then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${with_recommends[@]}"
fi
if ((${#bare[@]} > 0)); then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${bare[@]}"
fi
