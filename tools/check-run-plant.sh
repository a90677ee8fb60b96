#!/usr/bin/env bash
# Proves tools/run-plant.sh: starts it, waits until its three simulated stations have
# forwarded pieces, signs in as its first admin, saves the stations route's answer and
# the front page, checks both, then stops it as a person would (Ctrl+C) and checks that
# nothing it started is left running.
#   check-run-plant.sh [OUT_FOLDER]     (the answer goes to OUT_FOLDER/stations.json)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$(mktemp -d)}"
mkdir -p "$out"
port="${VELTA_PLANT_PORT:-18080}"
dir="$(mktemp -d "${TMPDIR:-/tmp}/velta-plant-check.XXXXXX")"
[ "$(id -u)" = 0 ] && chmod 755 "$dir"
say() { printf '[run-plant check %(%H:%M:%S)T] %s\n' -1 "$*"; }

# setsid: Ctrl+C reaches run-plant.sh's whole group, as from a terminal.
VELTA_PLANT_DIR="$dir" VELTA_PLANT_PORT="$port" setsid bash "$top/tools/run-plant.sh" >"$out/run-plant.log" 2>&1 &
pid=$!
cleanup() { kill -INT -- "-$pid" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 600); do
  grep -q '^The plant runs:' "$out/run-plant.log" && break
  kill -0 "$pid" 2>/dev/null || { tail -n 30 "$out/run-plant.log"; say "run-plant.sh ended before the plant ran"; exit 1; }
  sleep 1
done
grep -q '^The plant runs:' "$out/run-plant.log" || { say "the plant did not come up in 10 minutes"; exit 1; }
password="$(cat "$dir/admin-password")"
base="http://127.0.0.1:$port"
jar="$out/cookies"
signed_in=0
for _ in $(seq 10); do
  if curl -fsS --noproxy '*' -c "$jar" -H "Origin: $base" -H 'Content-Type: application/json' \
       -d "{\"name\":\"admin\",\"password\":\"$password\"}" "$base/api/login" >/dev/null; then
    signed_in=1; break
  fi
  sleep 1
done
[ "$signed_in" = 1 ] || { say "cannot sign in as the first admin"; exit 1; }
curl -fsS --noproxy '*' -b "$jar" "$base/" -o "$out/index.html"
grep -q '<script' "$out/index.html" || { say "the front page has no script"; exit 1; }

# Each station stores a piece every few seconds; its row says so within about 10 s.
ok=0
for _ in $(seq 90); do
  curl -fsS --noproxy '*' -b "$jar" "$base/api/stations" -o "$out/stations.json"
  if python3 - "$out/stations.json" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))["stations"]
names = sorted(r["name"] for r in rows)
ready = names == ["PRESS-1", "PRESS-2", "PRESS-3"] and all(
    r["state"] == "running" and (r.get("piecesToday") or 0) > 0 for r in rows)
sys.exit(0 if ready else 1)
PY
  then ok=1; break; fi
  sleep 2
done
python3 -m json.tool "$out/stations.json" >"$out/stations.pretty.json" || true
[ "$ok" = 1 ] || { cat "$out/stations.pretty.json"; say "the three stations did not all show running with pieces"; exit 1; }
say "three stations running and forwarding; /api/stations saved in $out/stations.json"

kill -INT -- "-$pid"
trap - EXIT
for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
if kill -0 "$pid" 2>/dev/null; then say "run-plant.sh did not stop on Ctrl+C"; exit 1; fi
left="$(pgrep -f "$dir" || true)"
[ -z "$left" ] || { ps -o pid,args -p $left; say "processes left running after Ctrl+C"; exit 1; }
say "stopped whole on Ctrl+C"
