#!/usr/bin/env bash
# Installs what building and testing need, only when something is missing.
# `deps.sh demo` installs only what the demo needs (no test or checked-build tools).
# apt's own lines show what is fetched and set up, one or more per package.
set -euo pipefail
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
updated=false
install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}"
  if ! $updated; then
    $sudo apt-get update
    updated=true
  fi
  # -q drops the progress bars, which a log or a pipe shows as noise; the
  # Get/Unpacking/Setting up lines stay.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}
if [ "${1:-}" = demo ]; then
  install cmake ninja-build g++ libncurses-dev liburing-dev python3 ifcico lrzsz
  exit 0
fi
install cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev liburing-dev \
        tmux python3 lrzsz ifcico crashmail clang
# The install test renders the manual pages with man -l.
install man-db groff-base
# The checked build and the fuzz targets: the sanitizer and libFuzzer runtimes of
# the clang that is installed.
install "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
