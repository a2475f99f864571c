#!/usr/bin/env bash
# Builds the mailer and starts it in this terminal on line 1 of a virtual modem,
# with a demo configuration in build/demo (or the configuration in $QZ when that
# is set). `bash scripts/ring.sh` rings it; Alt-X ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/demo_build.sh
demo=$PWD/build/demo
mkdir -p "$demo"/{netmail,inbound,packets,nodelist}
if [ -z "${QZ:-}" ]; then
  build/bin/qzcfg "$demo" main_path="$demo/" netmail_dir="$demo/netmail/" \
    inbound_dir="$demo/inbound/" packets_dir="$demo/packets/" \
    nodelist_dir="$demo/nodelist/" log_file="$demo/qz.log" \
    system_name="Demo system" main_address=2:999/1 \
    modem.port=1 modem.max_rate=38400 rings=2 event.A.answer=1 user_rights.0=0xFFFF \
    event.A.description="Mail and callers" \
    event.B.days=0x80 event.B.start=02:30 event.B.end=03:30 event.B.answer=1 event.B.humans=0 \
    event.B.description="Zone mail hour" >/dev/null
  # The routing lists of the events, as a sysop keeps them.
  cat >"$demo/ROUTE.QZ" <<'ROUTE'
; Routing of the demo system 2:999/1. Lines before the first SCHEDULE hold
; for every event; each SCHEDULE line starts the lines of the events it names.
DIRECT 2:999/*
SCHEDULE A
SCHEDULE B
ROUTE
  export QZ=$demo
fi

# The virtual modem: line 1 is the mailer's, line 2 rings it (scripts/ring.sh).
rm -f "$demo/vmodem.out"
# Number 7000 answers with a small test board for terminal mode (-Term).
build/bin/vmodem --line 1="$demo/modem" --line 2="$demo/caller" \
  --dial "7000 exec cwd=$PWD python3 $PWD/tests/mailer/programs/term_remote.py README.md" \
  --log "$demo/vmodem.log" >"$demo/vmodem.out" 2>&1 &
vmodem=$!
trap 'kill "$vmodem" 2>/dev/null; wait "$vmodem" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "vmodem ready" "$demo/vmodem.out" 2>/dev/null && break
  kill -0 "$vmodem" 2>/dev/null || { cat "$demo/vmodem.out"; exit 1; }
  sleep 0.1
done
grep -q "vmodem ready" "$demo/vmodem.out" || { echo "vmodem did not start"; exit 1; }

QZ_COM1="$demo/modem" build/bin/qzos2 "$@"
