#!/usr/bin/env bash
# The mailer's start-up exits on the configuration: no SETUP.QZ (63), a changed
# byte (63), a missing configured directory (33); a good configuration goes on to
# the serial port, which is missing here (33). Each fatal text names the file or
# device tried and the system's reason.
# usage: startup_config.sh QZOS2 QZCFG TSRON.LNG
set -u
qzos2=$1 qzcfg=$2 lng=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

text_of() { sed -n "s/^$1[[:space:]]*\"\(.*\)\"\r\{0,1\}\$/\1/p" "$lng"; }

# expect NAME CODE TEXT: runs the mailer and checks its exit code and console text.
expect() {
  local name=$1 code=$2 text=$3 out rc
  out=$(cd "$work" && env -u TASK QZ="$work/cfg" QZ_COM1="$work/no-port" QZ_FAST_CLOCK=1 timeout 60 "$qzos2" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$code" ]; then
    echo "FAIL $name: exit $rc, expected $code"; echo "$out"; failures=$((failures + 1)); return
  fi
  if [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: no \"$text\" in:"; echo "$out"; failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

mkdir -p "$work/cfg" "$work/net" "$work/in" "$work/pk" "$work/main" "$work/nl"
# shellcheck disable=SC2059
expect "no SETUP.QZ" 63 "$(printf "$(text_of CFGNOTFOUND)" "$work/cfg/SETUP.QZ" "No such file or directory")"

"$qzcfg" "$work/cfg" netmail_dir="$work/net/" inbound_dir="$work/in/" packets_dir="$work/pk/" \
  main_path="$work/main/" nodelist_dir="$work/nl/" >/dev/null || { echo "FAIL qzcfg"; exit 1; }
cp "$work/cfg/SETUP.QZ" "$work/good.qz"
# shellcheck disable=SC2059
expect "good configuration, no port" 33 "$(printf "$(text_of FOSSILNOTPRESENT)" COM1 "$work/no-port" \
  "No such file or directory" "$(text_of PORTHINTNAME)")"

# A kill left a packet the remote had confirmed and one it had not: the start-up
# books the messages of the first as sent and removes the other unsent.
# No TASK: the line number is -1.
python3 - "$work" <<'EOF'
import sys
w = sys.argv[1]
def msg(n, attr):
    h = bytearray(190)
    h[166:168] = (5).to_bytes(2, 'little')
    h[174:176] = (999).to_bytes(2, 'little')
    h[186:188] = attr.to_bytes(2, 'little')
    with open(f'{w}/net/{n}.MSG', 'wb') as f:
        f.write(bytes(h) + b'\x01INTL 2:999/5 2:999/1\rHello\r\x00')
msg(1, 0x81)  # private, kill once sent
msg(2, 0x01)
with open(f'{w}/pk/0000AAAA.QZS', 'w') as f:
    f.write('line -1\n1 2 999 5 0\n')
with open(f'{w}/pk/0000BBBB.QZO', 'w') as f:
    f.write('line -1\n2 2 999 5 0\n')
with open(f'{w}/pk/0000BBBB.PKT', 'wb') as f:
    f.write(bytes(60))
EOF
cp "$work/net/2.MSG" "$work/unsent.msg"
expect "packets a kill left" 33 ""
if [ -e "$work/net/1.MSG" ] || ! cmp -s "$work/net/2.MSG" "$work/unsent.msg" ||
   [ -n "$(find "$work/pk" -iname '*.PKT' -o -iname '*.QZ[OS]')" ]; then
  echo "FAIL packets a kill left: booked or left wrongly"; ls -l "$work/net" "$work/pk"
  failures=$((failures + 1))
fi
rm -f "$work/net/"*.MSG "$work/unsent.msg"

printf 'X' | dd of="$work/cfg/SETUP.QZ" bs=1 seek=5000 conv=notrunc status=none
expect "one byte changed" 63 "$(text_of BADCFGF)"

head -c 12000 "$work/good.qz" >"$work/cfg/SETUP.QZ"
expect "truncated" 63 "$(text_of BADCFGF)"

: >"$work/cfg/SETUP.QZ"
expect "empty" 63 "$(text_of BADCFGF)"

rm "$work/cfg/SETUP.QZ" && mkdir "$work/cfg/SETUP.QZ"
# shellcheck disable=SC2059
expect "a directory in its place" 63 "$(printf "$(text_of CFGNOTFOUND)" "$work/cfg/SETUP.QZ" "is a directory")"

rmdir "$work/cfg/SETUP.QZ" && cp "$work/good.qz" "$work/cfg/SETUP.QZ"
rmdir "$work/net"
# shellcheck disable=SC2059
expect "netmail directory missing" 33 "$(printf "$(text_of UNABLETOACCESSDIR)" "$work/net/")"

exit $((failures > 0))
