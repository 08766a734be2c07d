#!/usr/bin/env bash
# Runs the README's two commands, exactly as written, on a fresh Debian of the release named
# (bookworm or 12, trixie or 13), as a new user would on a machine that carries nothing else.
#
#   sudo bash tools/fresh-root.sh trixie
#
# The release's root is made once with debootstrap (its -updates and -security suites in its
# sources, as an installed Debian has them) and kept under $NUMORA_ROOTS (default
# /var/cache/numora-roots) as RELEASE.pristine. Every run works on a throwaway overlay of it,
# so nothing installed by one run helps the next; only downloaded packages are kept
# (RELEASE.archives), since they change what is fetched, not what is installed. The committed
# tree (HEAD) goes to /root/numora inside, as a clone would.
#
# Set-up runs with the network, since apt needs it. The first command then starts the program
# on an X server of this run's own, and passes once its window shows (a screenshot is kept);
# the second runs in a network namespace of its own, so that none of its displays meets
# anybody's: its own set-up has then nothing left to install. Prints each phase's time and, last,
# "RELEASE: N passed, M failed". Exits 0 only if both commands passed. Needs root, debootstrap,
# Xvfb, xdotool and ImageMagick on the host (tools/setup.sh test installs them).
set -euo pipefail

usage() {
  echo "usage: $0 bookworm|trixie|12|13 [OUTPUT-DIR]" >&2
  exit 2
}
case "${1:-}" in
  bookworm | 12) release=bookworm ;;
  trixie | 13) release=trixie ;;
  *) usage ;;
esac
cd "$(dirname "$0")/.."
project=$PWD
output=$(realpath -m "${2:-$project/build-fresh-root/$release}")
roots=${NUMORA_ROOTS:-/var/cache/numora-roots}
pristine=$roots/$release.pristine
if [[ $(id -u) -ne 0 ]]; then
  echo "$0: needs root (debootstrap, mounts, chroot)" >&2
  exit 2
fi
for tool in debootstrap Xvfb xdotool import unshare ip; do
  command -v "$tool" >/dev/null || {
    echo "$0: $tool is missing: bash tools/setup.sh test installs it" >&2
    exit 2
  }
done
mkdir -p "$roots" "$output"
log=$output/log
: >"$log"

say() { printf '%s\n' "$*" | tee -a "$log"; }
phase_started=$SECONDS
phase() {
  say "$(printf '%-28s %4d s' "$1" $((SECONDS - phase_started)))"
  phase_started=$SECONDS
}

# The pristine root, made once (under a lock: two runs may start together).
exec 9>"$roots/$release.lock"
flock 9
if [[ ! -d $pristine ]]; then
  rm -rf "$pristine.new"
  debootstrap "$release" "$pristine.new" http://deb.debian.org/debian >>"$log" 2>&1
  cat >"$pristine.new/etc/apt/sources.list" <<EOF
deb http://deb.debian.org/debian $release main
deb http://deb.debian.org/debian $release-updates main
deb http://deb.debian.org/debian-security $release-security main
EOF
  # As in a container: services installed inside are not started.
  printf '#!/bin/sh\nexit 101\n' >"$pristine.new/usr/sbin/policy-rc.d"
  chmod 755 "$pristine.new/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$pristine.new/etc/resolv.conf"
  mount --bind /proc "$pristine.new/proc"
  chroot "$pristine.new" sh -c 'apt-get update && DEBIAN_FRONTEND=noninteractive \
    apt-get -y dist-upgrade && apt-get clean' >>"$log" 2>&1 || {
    umount "$pristine.new/proc"
    echo "$0: could not bring the new root up to date (see $log)" >&2
    exit 1
  }
  umount "$pristine.new/proc"
  mv "$pristine.new" "$pristine"
  phase "root made"
fi
flock -u 9

# This run's root: an overlay whose upper layer goes at the end.
scratch=$(mktemp -d "/var/tmp/numora-fresh-$release.XXXXXX")
root=$scratch/root
mkdir -p "$scratch/upper" "$scratch/work" "$root" "$roots/$release.archives/partial"
display_pid=
cleanup() {
  set +e
  [[ -n $display_pid ]] && kill "$display_pid" 2>/dev/null
  # Whatever still runs inside (a program, a test's server) goes before its mounts.
  for _ in 1 2 3; do
    local pids=()
    for link in /proc/[0-9]*/root; do
      [[ $(readlink "$link" 2>/dev/null) == "$root"* ]] && pids+=("${link//[!0-9]/}")
    done
    ((${#pids[@]} == 0)) && break
    kill -9 "${pids[@]}" 2>/dev/null
    sleep 0.5
  done
  # The bind of the root onto itself, then the overlay under it.
  for _ in 1 2; do
    mountpoint -q "$root" && { umount -R "$root" 2>/dev/null || umount -R -l "$root"; }
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
mount -t overlay overlay \
  -o "lowerdir=$pristine,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
# Bound onto itself, / inside is a mount point of its own (unshare --mount-proc needs that).
mount --bind "$root" "$root"
for fs in proc sys dev dev/pts dev/shm; do
  mount --bind "/$fs" "$root/$fs"
done
mount -t tmpfs tmpfs "$root/tmp"
mount --bind "$roots/$release.archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/root/numora"
git -C "$project" archive HEAD | tar -x -C "$root/root/numora"

# The README's two commands, as written: the lines of its first sh block.
mapfile -t commands < <(awk '/^```sh$/ { inside = 1; next } inside && /^```/ { exit }
                             inside && NF { sub(/[[:space:]]+#.*/, ""); print }' README.md)
if [[ ${#commands[@]} -ne 2 || ${commands[0]} != *run.sh* || ${commands[1]} != *test.sh* ]]; then
  echo "$0: the README's first sh block does not hold the two commands" >&2
  exit 1
fi
# A root shell on a fresh machine: no terminal, nothing of the caller's environment.
fresh_shell=(chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  HOME=/root LANG=C.UTF-8)
inside() {
  "${fresh_shell[@]}" "$@"
}

# 1. Set up, build and run.
exec 8< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>>"$log")
display_pid=$!
read -r -t 30 number <&8 || {
  echo "$0: Xvfb did not start" >&2
  exit 1
}
started=ok
inside DISPLAY=":$number" bash -c "cd /root/numora && ${commands[0]}" \
  </dev/null >"$output/run.log" 2>&1 &
run_pid=$!
shown=
while kill -0 "$run_pid" 2>/dev/null; do
  if DISPLAY=":$number" xdotool search --onlyvisible --class '^NumoraXWindow$' \
    >/dev/null 2>&1; then
    shown=yes
    break
  fi
  sleep 1
done
if [[ -n $shown ]]; then
  sleep 1
  DISPLAY=":$number" import -window root "$output/run.png"
  kill "$run_pid"
  say "first command: the calculator window showed ($output/run.png)"
else
  wait "$run_pid" || true
  started=failed
  say "first command: ended before the calculator window showed ($output/run.log):"
  tail -n 5 "$output/run.log" | tee -a "$log"
fi
wait "$run_pid" 2>/dev/null || true
kill "$display_pid"
display_pid=
phase "set-up, build and run"

# 2. Set up with the network, then the tests without it.
inside bash -c "cd /root/numora && bash tools/setup.sh test" </dev/null >"$output/setup.log" 2>&1 ||
  {
    say "set-up for the tests failed ($output/setup.log):"
    tail -n 5 "$output/setup.log" | tee -a "$log"
    say "$release: 0 passed, 1 failed"
    exit 1
  }
phase "set-up for the tests"
status=0
unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
  "${fresh_shell[@]}" bash -c "cd /root/numora && ${commands[1]}" </dev/null 2>&1 |
  while IFS= read -r line; do
    # The build ends where CTest begins.
    [[ $line == "Test project "* ]] && printf '%s\n' "== ctest starts at $SECONDS s" >&2
    printf '%s\n' "$line"
  done >"$output/test.log" 2>"$output/test.times" || status=$?
ctest_at=$(sed -n 's/^== ctest starts at \([0-9]*\) s$/\1/p' "$output/test.times")
if [[ -n $ctest_at ]]; then
  build_time=$((ctest_at - phase_started))
  say "$(printf '%-28s %4d s' "configure and build" "$build_time")"
  phase_started=$ctest_at
fi
phase "tests"
cp -r "$root/root/numora/build-test/Testing/Temporary" "$output/ctest" 2>/dev/null || true

total=$(sed -n 's/.*tests failed out of \([0-9]*\)$/\1/p' "$output/test.log" | tail -n 1)
failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$output/test.log" | tail -n 1)
skipped=$(grep -c '(Skipped)$' "$output/test.log" || true)
if [[ -z $total ]]; then
  say "the tests did not run to the end ($output/test.log):"
  tail -n 5 "$output/test.log" | tee -a "$log"
  total=1 failed=1 skipped=0
fi
grep -E '^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|Not Run|SEGFAULT|Subprocess aborted)\)' \
  "$output/test.log" | tee -a "$log" || true
[[ $started == ok ]] || failed=$((failed + 1)) total=$((total + 1))
line="$release: $((total - failed - skipped)) passed, $failed failed"
((skipped > 0)) && line+=", $skipped skipped"
say "$line"
[[ $status -eq 0 && $started == ok && $failed -eq 0 ]]
