#!/usr/bin/env bash
# CPU time of qznc's compile beside a plain sort of the same keys, and beside
# ifmail's ifindex on the same nodelist; look-ups per second in the node index.
# Not a test: it prints figures.
# usage: bench_qznc.sh [BUILD_DIR] [--pairs N] [--entries "40000 160000"]
# Each comparison runs in pairs, alternating (qznc, other, qznc, other...); the
# figures are medians and each ratio is the median of the pairwise ratios, which
# stays steady on a loaded machine where best-of-N blocks did not.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build="$here/../../../build"
pairs=5
sizes="40000 160000"
while (( $# )); do
  case $1 in
    --pairs) pairs=$2; shift 2 ;;
    --entries) sizes=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
build=$(cd "$build" && pwd)
ifindex=/usr/lib/ifmail/ifindex
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# CPU milliseconds (user + system) of a command, its output thrown away.
cpu_ms() {
  if ! /usr/bin/time -f '%U %S' -o "$tmp/time" "$@" >/dev/null 2>&1; then
    echo "bench_qznc.sh: $* failed" >&2
    return 1
  fi
  awk '{ printf "%d\n", ($1 + $2) * 1000 + 0.5 }' "$tmp/time"
}

# The median of a file's numbers, one a line.
medians() {
  sort -n "$1" | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'
}
# A file of "qznc other" pairs -> the median of each and of the pairwise ratios.
pair_figures() {
  local f=$1
  awk '{ print $1 }' "$f" > "$f.a"
  awk '{ print $2 }' "$f" > "$f.b"
  awk '$2 > 0 { print $1 / $2 }' "$f" > "$f.r"
  printf '%s %s %.2f\n' "$(medians "$f.a")" "$(medians "$f.b")" "$(medians "$f.r")"
}

# A time of 0 ms (under the clock's tick) counts as 1 so that a ratio exists.
at_least_1() { local v; v=$(cat); echo $(( v > 0 ? v : 1 )); }

printf '%-8s %7s %5s %8s %8s %10s %10s %10s %12s %10s %13s %10s\n' entries keys pairs qznc_ms \
  sort1_ms ratio_sort stdsort_ms list_lines qznc_list_ms ifindex_ms ratio_ifindex lookups/s
declare -A compile
for n in $sizes; do
  root="$tmp/$n"
  python3 "$here/../nodelist_gen.py" "$root" --entries "$n" >/dev/null
  QZ="$root" "$build/bin/qznc" /Q >/dev/null
  read -r _ keys _ lookups _ _ _ sortms < <("$build/bin/bench_index_lookup" \
      "$root/nl/TSRON.NDX" "$root/nl/QZNAMES.NDX" --dump "$tmp/keys.$n")
  : > "$tmp/sort.$n"
  for _ in $(seq "$pairs"); do
    q=$(QZ="$root" cpu_ms "$build/bin/qznc" /Q | at_least_1)
    s=$(LC_ALL=C cpu_ms sort "$tmp/keys.$n" | at_least_1)
    echo "$q $s" >> "$tmp/sort.$n"
  done
  read -r qznc sort1 ratio_sort < <(pair_figures "$tmp/sort.$n")
  compile[$n]=$qznc

  # The daily nodelist alone, for both compilers: ifindex takes no point lists and
  # stops with a segmentation fault on a line with fewer than 7 fields, so those go.
  list="$tmp/list.$n"
  mkdir -p "$list/nl" "$list/ifc"
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import nodelist_gen as g
open(sys.argv[2] + "/SETUP.QZ", "wb").write(g.setup_record(sys.argv[2]))' "$here/.." "$list"
  daily=$(ls "$root"/nl/NODELIST.[0-9][0-9][0-9] | sort | tail -n 1)
  awk -F, 'length($0) < 200 && (NF >= 7 || /^;/)' "$daily" \
    > "$list/nl/NODELIST.130"
  printf 'Nodelist NODELIST.*\n' > "$list/QZNC.CTL"
  lines=$(grep -vc '^;' "$list/nl/NODELIST.130")
  cat > "$list/ifc/config" <<EOF
logfile $list/ifc/iflog
debugfile $list/ifc/ifdebug
address 2:250/1@fidonet
inbound $list/ifc
outbound $list/ifc
public $list/ifc
sequencer $list/ifc/seq
nodelist $list/nl/NODELIST
EOF
  if [[ -x $ifindex ]]; then
    : > "$tmp/ifx.$n"
    for _ in $(seq "$pairs"); do
      q=$(QZ="$list" cpu_ms "$build/bin/qznc" /Q | at_least_1)
      rm -f "$list/nl/index.dir" "$list/nl/index.pag"
      i=$(cpu_ms "$ifindex" -I "$list/ifc/config" | at_least_1)
      echo "$q $i" >> "$tmp/ifx.$n"
    done
    read -r qznc_list ifx ratio_ifx < <(pair_figures "$tmp/ifx.$n")
  else
    : > "$tmp/ifx.$n"
    for _ in $(seq "$pairs"); do
      QZ="$list" cpu_ms "$build/bin/qznc" /Q | at_least_1 >> "$tmp/ifx.$n"
    done
    qznc_list=$(medians "$tmp/ifx.$n") ifx=- ratio_ifx=-
  fi
  printf '%-8s %7s %5s %8s %8s %10s %10s %10s %12s %10s %13s %10s\n' "$n" "$keys" "$pairs" \
    "$qznc" "$sort1" "$ratio_sort" "$sortms" "$lines" "$qznc_list" "$ifx" "$ratio_ifx" "$lookups"
done
if [[ -n ${compile[40000]:-} && -n ${compile[160000]:-} ]]; then
  awk -v a="${compile[40000]}" -v b="${compile[160000]}" 'BEGIN {
    nlogn = 4 * log(160000) / log(40000)
    printf "growth 40,000 -> 160,000: %.2fx (n log n: %.2fx)\n", b / a, nlogn }'
fi
echo "CPU milliseconds, medians of $pairs alternating pairs; ratio_*: median of the pairwise"
echo "ratios. qznc_ms: qznc /Q on the whole test set (node and name index); sort1_ms: LC_ALL=C"
echo "sort(1) of the keys of both indexes; stdsort_ms: std::sort of those keys in memory;"
echo "qznc_list_ms and ifindex_ms: the daily nodelist alone (list_lines lines); ifindex - when"
echo "$ifindex is not installed."
