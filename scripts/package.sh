#!/usr/bin/env bash
# Builds the Debian package the way Debian builds its own (the compiler and
# linker flags of dpkg-buildflags, all hardening on) in build-package/ and
# checks it: lintian must report no error and no warning, the version line
# of the packaged binary must name the package's version, and the example
# systemd units must pass systemd-analyze verify when that tool is present.
# Run as root on a machine where no arklet package is installed, it also
# installs the package, tries the installed arklet, its manual page and its
# examples, removes the package and checks that nothing of it is left.
# lintian and the other tools of the check are installed when missing.
#
#   bash scripts/package.sh     # makes build-package/pkg/arklet_VERSION_ARCH.deb
#   bash scripts/package.sh -DmaintainerName="Your Name" -DmaintainerEmail=you@example.net
#   BUILD_DIR=build-x bash scripts/package.sh
#
# Arguments are handed to cmake when it configures the build.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build-package}"
failed=0
fail() {
  echo "package: $*"
  failed=1
}

bash scripts/install-deps.sh dpkg-dev file lintian

echo "== package build ($build_dir)"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# Debian's binaries take the C library from the system: lintian takes a
# static position-independent executable for a shared library without its
# prerequisites. The package's binary still carries its C++ runtime.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DARKLET_TESTS=OFF \
  -DARKLET_STATIC_PIE=OFF \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
rm -rf "$build_dir/pkg"
cpack --config "$build_dir/CPackConfig.cmake" -B "$build_dir/pkg"
debs=("$build_dir"/pkg/arklet_*.deb)
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"

echo "== lintian ($(lintian --version))"
status=0
log="$(lintian --fail-on error,warning --display-info "$deb" 2>&1)" || status=$?
# lintian notes once that it runs as root, which CI does; that is no finding.
printf '%s\n' "$log" | grep -v '^running with root privileges' || true
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' <<<"$log"; then
  fail "lintian reports errors or warnings"
fi

root="$(mktemp -d)"
scratch="$(mktemp -d)"
installed=0
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg -r arklet >/dev/null || true; fi
  rm -rf "$root" "$scratch"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root"
examples="$root/usr/share/doc/arklet/examples"

got="$("$root/usr/bin/arklet" --version)"
[ "$got" = "arklet $version" ] ||
  fail "the packaged arklet says '$got', the package is version $version"

if command -v systemd-analyze >/dev/null 2>&1; then
  echo "== systemd-analyze verify (examples)"
  # Documentation=man:arklet(1) is looked up in the package's own pages.
  status=0
  log="$(MANPATH="$root/usr/share/man" systemd-analyze verify \
    "$examples/arklet@.service" "$examples/arklet@.timer" 2>&1)" || status=$?
  if [ "$status" -ne 0 ] || [ -n "$log" ]; then
    printf '%s\n' "$log"
    fail "systemd-analyze verify finds fault with the example units"
  else
    echo "package: the example units verify clean"
  fi
else
  echo "package: systemd-analyze not installed; the units are not verified"
fi

# Installs the package, tries what it installed, and removes it again.
try_installed() {
  echo "== dpkg -i, then dpkg -r"
  dpkg -i "$deb"
  installed=1
  mapfile -t paths < <(dpkg -L arklet)
  local files=() path
  for path in "${paths[@]}"; do
    [ -d "$path" ] || files+=("$path")
  done

  "$build_dir/msggen" sample "$scratch"
  # The sample area holds a damaged message: the run skips it and exits 65.
  local report status=0
  report="$(cd "$scratch" && /usr/bin/arklet /D netmail)" || status=$?
  [ "$status" -eq 65 ] || fail "the installed arklet exits $status, not 65"
  grep -q $'^\xFE Complete.\r$' <<<"$report" ||
    fail "the installed arklet does not complete its run"
  man -aw arklet | grep -qx /usr/share/man/man1/arklet.1.gz ||
    fail "man does not find the installed page"
  man arklet 2>/dev/null | grep -q 'keep every FidoNet netmail message' ||
    fail "man arklet does not show the page"
  local example
  for example in crontab arklet.env arklet@.service arklet@.timer tosser-hook \
    logrotate; do
    cmp -s "examples/$example" "/usr/share/doc/arklet/examples/$example" ||
      fail "example $example is not installed"
  done

  dpkg -r arklet
  installed=0
  for path in "${files[@]}" /usr/share/doc/arklet; do
    [ ! -e "$path" ] || fail "dpkg -r leaves $path behind"
  done
  if [ "$failed" -eq 0 ]; then
    echo "package: installed, tried and removed cleanly"
  fi
}

if [ "$(id -u)" -ne 0 ]; then
  echo "package: not root; the package is not installed and tried"
elif dpkg-query -W -f='${Status}' arklet 2>/dev/null | grep -q 'ok installed'; then
  echo "package: an arklet package is installed already; not trying this one"
else
  try_installed
fi

if [ "$failed" -eq 0 ]; then echo "package: $deb: clean"; fi
exit "$failed"
