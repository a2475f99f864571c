#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the checked build
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer) with the whole suite
# again and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs="$(nproc)"
# The long tests mostly wait on the virtual modem's pace, not on a core: run at
# least 4 at a time. The fuzz runs keep a core each.
test_jobs=$(( jobs > 4 ? jobs : 4 ))
# Each test program is compiled as one unit (which also shows any two of its files
# defining a helper of the same name), and with line tables only: nobody debugs
# this build, and full debug information costs a third of its time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_TESTS=ON \
  -DQZ_UNITY_BATCH=0 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$test_jobs" --timeout 300)

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQZ_SANITIZE=ON -DQZ_FUZZ=ON -DQZ_UNITY_BATCH=0 >/dev/null
ninja -C build-san
(cd build-san && ctest --output-on-failure -j "$test_jobs" --timeout 600 -LE fuzz)
(cd build-san && ctest --output-on-failure -j "$jobs" -L fuzz)
