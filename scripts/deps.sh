#!/usr/bin/env bash
# Installs what building and testing need, only when something is missing.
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
  if ! $updated; then
    $sudo apt-get update -qq
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
install cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev \
        tmux python3 lrzsz ifcico crashmail clang
# The checked build and the fuzz targets: the sanitizer and libFuzzer runtimes of
# the clang that is installed.
install "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
