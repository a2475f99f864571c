#!/usr/bin/env bash
# Installs what the demo needs and builds only its programs, not the tests.
# Further targets may be named as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
# A new build folder leaves the tests out (no GoogleTest needed); one that
# scripts/test.sh configured keeps them, and only the targets below are built.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DQZ_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
ninja -C build qzos2 qznc qzsetup qzcfg vmodem qz_lang "$@"
