#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the checked build
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer) with the whole suite
# again and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs="$(nproc)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_TESTS=ON >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQZ_SANITIZE=ON -DQZ_FUZZ=ON >/dev/null
ninja -C build-san
(cd build-san && ctest --output-on-failure -j "$jobs" --timeout 600 -LE fuzz)
(cd build-san && ctest --output-on-failure -j "$jobs" -L fuzz)
