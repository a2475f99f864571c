#!/usr/bin/env bash
# Compile time of qznc for 40,000 and 160,000 entries beside a plain sort of the
# same keys, and look-ups per second in the node index. Not a test: it prints
# figures. usage: bench_qznc.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Best of three runs of a command, in milliseconds.
best_of_3() {
  local best=999999999 t0 t
  for _ in 1 2 3; do
    t0=$(now_ms)
    "$@" >/dev/null
    t=$(( $(now_ms) - t0 ))
    (( t < best )) && best=$t
  done
  echo "$best"
}

printf '%-8s %8s %8s %10s %10s %9s %9s %12s\n' entries keys qznc_ms qznc_Q_ms sort1_ms stdsort_ms ratio lookups/s
declare -A compile
for n in 40000 160000; do
  root="$tmp/$n"
  python3 "$here/../nodelist_gen.py" "$root" --entries "$n" >/dev/null
  loud=$(QZ="$root" best_of_3 "$build/bin/qznc")
  quiet=$(QZ="$root" best_of_3 "$build/bin/qznc" /Q)
  compile[$n]=$quiet
  read -r _ keys _ lookups _ _ _ sortms < <("$build/bin/bench_index_lookup" \
      "$root/nl/TSRON.NDX" "$root/nl/QZNAMES.NDX" --dump "$tmp/keys.$n")
  gnusort=$(LC_ALL=C best_of_3 sort "$tmp/keys.$n")
  ratio=$(awk -v a="$quiet" -v b="$gnusort" 'BEGIN { printf "%.2f", a / b }')
  printf '%-8s %8s %8s %10s %10s %9s %9s %12s\n' "$n" "$keys" "$loud" "$quiet" "$gnusort" "$sortms" "$ratio" "$lookups"
done
awk -v a="${compile[40000]}" -v b="${compile[160000]}" 'BEGIN {
  nlogn = 4 * log(160000) / log(40000)
  printf "growth 40,000 -> 160,000: %.2fx (n log n: %.2fx)\n", b / a, nlogn }'
echo "qznc_ms: with progress lines to a pipe; qznc_Q_ms: /Q; sort1_ms: LC_ALL=C sort(1) of the"
echo "keys of both indexes; stdsort_ms: std::sort of those keys in memory; ratio: qznc_Q_ms / sort1_ms"
