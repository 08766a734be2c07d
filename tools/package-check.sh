#!/usr/bin/env bash
# Builds the Debian package from a scratch copy of the source tree (the tree itself stays clean) and
# holds it to the distribution's own checkers: lintian, desktop-file-validate, appstreamcli.
# Fails on any error or warning they report; their pedantic notes and hints are shown, not fatal.
# Usage: tools/package-check.sh [PROJECT_VERSION]   (CTest passes the version CMake configured)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=SCRIPTDIR/../tests/tools/lib.sh
source "$source_dir/tests/tools/lib.sh"
need dpkg-parsechangelog dpkg-buildpackage lintian desktop-file-validate appstreamcli
version=${1:-$(sed -n 's/^project(Numora VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")}
work=$scratch

# The version is set in CMakeLists.txt; debian/changelog has to repeat it, so it must agree.
changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[[ "$changelog_version" == "$version" ]] ||
  fail "debian/changelog says $changelog_version, CMakeLists.txt says $version"

# The scratch copy holds what git would commit: no build directories, nothing ignored.
mkdir "$work/numora"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && while IFS= read -r -d '' file; do
      [[ -e "$file" ]] && printf '%s\0' "$file"
    done) |
    (cd "$source_dir" && xargs -0 cp --parents -t "$work/numora")
else
  tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$work/numora" -xf -
fi

echo "building the package..."
if ! (cd "$work/numora" &&
  DEB_BUILD_OPTIONS="parallel=$(nproc)" nice -n 10 dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
  tail -n 60 "$work/build.log" >&2
  echo "FAIL: dpkg-buildpackage failed (log above)" >&2
  exit 1
fi
deb=$(echo "$work"/numora_"$version"_*.deb)
[[ -f "$deb" ]] || { echo "FAIL: no numora_${version}_*.deb was built" >&2; exit 1; }
echo "built $(basename "$deb")"

echo "lintian:"
lintian --pedantic --display-info --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"

dpkg-deb -x "$deb" "$work/root"

# Report lines of these validators start with E: / W: (appstreamcli) or name their severity
# (desktop-file-validate); both print nothing else for a clean file.
for desktop in "$work"/root/usr/share/applications/*.desktop; do
  echo "desktop-file-validate $(basename "$desktop"):"
  report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate rejects $(basename "$desktop")"
  [[ -n "$report" ]] && echo "$report"
  grep -qE '(error|warning):' <<<"$report" && fail "desktop-file-validate: errors or warnings"
done
for metainfo in "$work"/root/usr/share/metainfo/*.xml; do
  echo "appstreamcli validate $(basename "$metainfo"):"
  report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
    fail "appstreamcli rejects $(basename "$metainfo")"
  echo "$report"
  grep -qE '^[EW]: ' <<<"$report" && fail "appstreamcli: errors or warnings"
done

# Installed on a machine without the build dependencies, the package must pull in runtime
# libraries and the faces its windows are drawn in (debian/control says why), nothing else; and
# those faces, so that the About title is not a slant made of the upright bold. gail's text
# utility library comes with gail's module (libgail18's symbols file asks for libgail-common).
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
tr ',|' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//; /^$/d' >"$work/depends"
if grep -vE '^(lib[a-z0-9.+-]*[0-9]([a-z][a-z0-9]*)?|libgail-common|fonts-dejavu-core|fonts-dejavu-extra)$' \
  "$work/depends" >"$work/not-libraries"; then
  fail "Depends names packages that are neither runtime libraries nor the windows' faces:" \
    "$(tr '\n' ' ' <"$work/not-libraries")"
fi
for face in fonts-dejavu-core fonts-dejavu-extra; do
  grep -qx "$face" "$work/depends" || fail "Depends lacks $face, a face the windows are drawn in"
done

# dh_strip must leave the executable's version record (an ELF note) in place.
readelf -n "$work/root/usr/bin/NumoraXWindow" | grep -qF "\"FileVersion\":\"$version\"" ||
  fail "the packaged executable lost its version record"

finish
