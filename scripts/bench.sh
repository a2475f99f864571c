#!/usr/bin/env bash
# Every benchmark against its peer, one table (job, ours, peer, ratio). Not a test:
# CI does not run it. usage: scripts/bench.sh [--build DIR] [--quick] [--pairs N]
#                                             [--only WORD[,WORD...]] | --selftest
# The driver is bench.py beside this script; see its head for the details.
exec python3 "$(dirname "$0")/bench.py" "$@"
