#!/usr/bin/env bash
# Builds the mailer and starts it on a demo configuration in build/demo
# (or on the configuration in $QZ when that is set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
if [ -z "${QZ:-}" ]; then
  demo=$PWD/build/demo
  mkdir -p "$demo"/{netmail,inbound,packets,nodelist}
  build/bin/qzcfg "$demo" main_path="$demo/" netmail_dir="$demo/netmail/" \
    inbound_dir="$demo/inbound/" packets_dir="$demo/packets/" \
    nodelist_dir="$demo/nodelist/" log_file="$demo/qz.log" >/dev/null
  export QZ=$demo
fi
exec build/bin/qzos2 "$@"
