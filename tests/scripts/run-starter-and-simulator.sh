#!/usr/bin/env bash
# scripts/run as a new user and an inch user meet it, with its install and
# build steps, the program and the simulator stood in for (they record how
# they were started): the simulator gets its encoder port and loopback; the
# starter file is written in the unit of the program's settings, written
# again when that unit changes, and a user's own file of that name is left
# alone; ending the program ends the simulator.
set -euo pipefail
top="$1"
tool="$2/tools/bscan-setup-file/bscan-setup-file"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/bin" "$tree/build/release/tools/instrument-sim" \
         "$tree/build/release/tools/bscan-setup-file"
cp "$top/scripts/run" "$tree/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' >"$tree/bin/cmake"
ln -s "$tool" "$tree/build/release/tools/bscan-setup-file/bscan-setup-file"
cat >"$tree/build/release/kelmora" <<STUB
#!/bin/sh
echo "program \$*" >>"$work/log"
STUB
cat >"$tree/build/release/tools/instrument-sim/instrument-sim" <<STUB
#!/usr/bin/env bash
echo "sim \$*" >>"$work/log"
trap 'echo "sim stopped" >>"$work/log"; exit 0' TERM
echo "instrument-sim: ready"
while :; do sleep 0.05; done
STUB
chmod +x "$tree/scripts/"* "$tree/bin/cmake" "$tree/build/release/kelmora" \
         "$tree/build/release/tools/instrument-sim/instrument-sim"

home="$work/home"
mkdir -p "$home"
starter="$home/TARVEN Kelmora/SAB00001.sab"
units() {
  mkdir -p "$home/.config/TARVEN"
  cat >"$home/.config/TARVEN/registry.json" <<JSON
{"kind": "TARVEN registry", "version": 1, "root": {"name": "", "values": [], "keys": [
 {"name": "Software", "values": [], "keys": [{"name": "TARVEN", "values": [], "keys": [
  {"name": "Kelmora", "values": [{"name": "MeasUnit", "type": "REG_DWORD", "data": $1}], "keys": []}]}]}]}}
JSON
}
run() {
  : >"$work/log"
  out=$(cd "$work" && PATH="$tree/bin:$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" DISPLAY=:0 \
        "$tree/scripts/run" 2>&1) || fail "scripts/run failed: $out"
  # The simulator is ended with the program (the script waits for it).
  for _ in $(seq 100); do grep -q "sim stopped" "$work/log" && break; sleep 0.05; done
}
reference() { "$tool" --units "$1" "${@:3}" "$work/$2" >/dev/null; }

# A new user: the simulator with its encoder port on loopback, the program,
# the starter in millimetres.
run
grep -qx "sim --bind 127.0.0.1 --encoder-port" "$work/log" || fail "simulator started as: $(grep '^sim ' "$work/log")"
grep -qx "program " "$work/log" || fail "the program did not start: $(cat "$work/log")"
grep -qx "sim stopped" "$work/log" || fail "the simulator outlived the program"
reference mm mm.sab
reference inch inch.sab
cmp -s "$starter" "$work/mm.sab" || fail "the new user's starter is not the millimetre one"

# Units -> Imperial: the next run writes the starter again in inches.
units 1
run
cmp -s "$starter" "$work/inch.sab" || fail "the starter did not follow the unit to inches"
# And back.
units 0
run
cmp -s "$starter" "$work/mm.sab" || fail "the starter did not follow the unit back to millimetres"

# A file of the user's own under the starter's name stays as it is.
reference mm own.sab --dac
cp "$work/own.sab" "$starter"
units 1
run
cmp -s "$starter" "$work/own.sab" || fail "the user's own SAB00001.sab was replaced"
echo "ok"
