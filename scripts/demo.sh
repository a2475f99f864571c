#!/usr/bin/env bash
# Builds the mailer and starts it in this terminal on line 1 of a virtual modem,
# with a demo configuration in build/demo (made afresh at each start; with $QZ
# set, that configuration instead). Two demo nodes played by ifcico: 2:999/2
# calls in with netmail and a file once the waiting screen is up, 2:999/3 answers
# when polled (Alt-F); Alt-E reads the netmail folder with qzed, the netmail
# editor beside the mailer. `bash scripts/ring.sh` rings the mailer; Alt-X ends it.
# scripts/demo.py does the set-up and runs the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/demo_build.sh qznetmail qzed
exec python3 scripts/demo.py build/bin build/demo "$@"
