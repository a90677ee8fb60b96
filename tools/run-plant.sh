#!/usr/bin/env bash
# A whole plant on this machine, for trying the quality view: a PostgreSQL server in a
# folder of its own, set up by "velta-plantdb setup"; three stations (PRESS-1..3) on
# the simulated machine, each on a virtual screen nobody sees with its start-up box
# answered, each forwarding its records to that database; and velta-plant-web on
# 127.0.0.1 with a first admin account. Prints the address and the login; Ctrl+C stops
# everything (the stations closed as a service manager would, the server, the database).
#   run-plant.sh              (after tools/install-deps.sh; builds what it needs)
# Environment: VELTA_PLANT_DIR  folder for the database, station roots and logs
#                               (default: a new one under /tmp; it is kept afterwards)
#              VELTA_PLANT_PORT the web server's port (default 8080)
#              VELTA_PLANT_TZ   the plant's time zone (default: this machine's)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build"
port="${VELTA_PLANT_PORT:-8080}"
stations=(PRESS-1 PRESS-2 PRESS-3)

need() { command -v "$1" >/dev/null || { echo "run-plant: $1 is missing: run tools/install-deps.sh first" >&2; exit 1; }; }
need Xvfb
need xdotool
pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
[ -x "$pgbin/initdb" ] || { echo "run-plant: PostgreSQL is missing: run tools/install-deps.sh first" >&2; exit 1; }

# Only the programs and the pages, when something changed (the compiler cache makes it quick).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
[ -f "$build/build.ninja" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target velta-station velta-plantdb velta-plant-web velta-plant-web-pages \
  velta-piece-report
station_bin="$build/app/velta-station"
plantdb_bin="$build/tools/velta-plantdb"
web_bin="$build/plantweb/velta-plant-web"

dir="${VELTA_PLANT_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/velta-plant.XXXXXX")}"
mkdir -p "$dir/logs"
pgdata="$dir/pg/data"
sock="$dir/pg"   # the server's Unix socket; it listens on no TCP port
tz="${VELTA_PLANT_TZ:-$(timedatectl show -p Timezone --value 2>/dev/null || true)}"
[ -n "$tz" ] || tz="$(readlink /etc/localtime 2>/dev/null | sed 's|.*/zoneinfo/||')"
[ -n "$tz" ] || tz=UTC

# PostgreSQL refuses to run as root: then it runs as "nobody" in a folder nobody owns.
as_pg=()
mkdir -p "$dir/pg"
if [ "$(id -u)" = 0 ]; then
  as_pg=(runuser -u nobody --)
  chmod 755 "$dir"
  chown nobody "$dir/pg"
fi
psql_admin() { "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -U postgres -d plant "$@"; }

# Everything started here, stopped in reverse order by its process id.
web_pid=""
station_pids=()
screen_pids=()
pg_started=0
stop_all() {
  trap - INT TERM EXIT
  echo
  echo "stopping ..."
  [ -n "$web_pid" ] && kill -TERM "$web_pid" 2>/dev/null || true
  # run-headless.sh hands SIGTERM to its station, which closes its window and files.
  for pid in "${station_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${station_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for pid in "${screen_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${screen_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$web_pid" ] && { wait "$web_pid" 2>/dev/null || true; }
  if [ "$pg_started" = 1 ]; then "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdata" -m fast -w stop >/dev/null || true; fi
  echo "stopped; the database, station roots and logs stay in $dir"
}
trap stop_all EXIT
trap 'exit 130' INT TERM HUP

# The database.
if [ ! -f "$pgdata/PG_VERSION" ]; then
  "${as_pg[@]}" "$pgbin/initdb" -D "$pgdata" -U postgres -A trust -E UTF8 >"$dir/pg/initdb.log"
  # Only local connections over the folder's socket, and only by this machine's users.
  printf 'local all all trust\n' >"$pgdata/pg_hba.conf"
fi
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$pgdata" -l "$dir/pg/postgresql.log" -w \
  -o "-k $sock -c listen_addresses=''" start >/dev/null
pg_started=1
"$pgbin/psql" -X -q -h "$sock" -U postgres -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'plant'" |
  grep -q 1 || "$pgbin/createdb" -h "$sock" -U postgres plant
"$plantdb_bin" setup --connection "host=$sock dbname=plant user=postgres" | sed 's/^/velta-plantdb: /'

# One login per station PC, and the quality view's.
for s in "${stations[@]}"; do
  login="station_$(echo "$s" | tr 'A-Z-' 'a-z_')"
  psql_admin -c "DO \$\$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '$login') THEN
                 CREATE ROLE $login LOGIN IN ROLE velta_station; END IF; END \$\$"
done
psql_admin -c "DO \$\$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velta_web') THEN
               CREATE ROLE velta_web LOGIN; END IF; END \$\$"
"$web_bin" migrate --connection "host=$sock dbname=plant user=postgres" --web-role velta_web

# The web server's settings and its first admin.
cat >"$dir/plant-web.conf" <<CONF
[plant-web]
listen = 127.0.0.1
port = $port
database = host=$sock dbname=plant user=velta_web
time-zone = $tz
static-folder = $build/plantweb/pages/www
report-layout = $top/resources/station/sistem/rapor.rav
CONF
admin=admin
password_file="$dir/admin-password"
if [ ! -s "$password_file" ]; then
  (umask 077; head -c 12 /dev/urandom | base64 | tr -d '/+=' >"$password_file")
  "$web_bin" add-user "$admin" --role admin --config "$dir/plant-web.conf" <"$password_file"
fi
password="$(cat "$password_file")"

# The stations: each root with its plant database settings (only its account reads
# them), on a screen of its own.
for s in "${stations[@]}"; do
  root="$dir/stations/$s"
  login="station_$(echo "$s" | tr 'A-Z-' 'a-z_')"
  mkdir -p "$root/D/rododezuz/sistem"
  # A root with plant database settings counts as one that held records, where the
  # station lays out no PLC project: it gets the new root's one, the simulated machine.
  [ -f "$root/D/rododezuz/sistem/fatekserver.fcs" ] ||
    cp "$top/resources/station/sistem/fatekserver.fcs" "$root/D/rododezuz/sistem/fatekserver.fcs"
  (umask 077; printf '[plant-database]\nconnection = host=%s dbname=plant user=%s\nstation = %s\n' \
    "$sock" "$login" "$s" >"$root/D/rododezuz/sistem/plantdb.conf")
  displayfile="$dir/logs/$s.display"
  : >"$displayfile"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" 2>"$dir/logs/$s.xvfb.log" &
  screen_pids+=($!)
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  [ -s "$displayfile" ] || { echo "run-plant: no virtual screen for $s (see $dir/logs/$s.xvfb.log)" >&2; exit 1; }
  DISPLAY=":$(tr -dc 0-9 <"$displayfile")" VELTA_STATION_ROOT="$root" \
    "$top/tools/run-headless.sh" "$station_bin" >"$dir/logs/$s.log" 2>&1 &
  station_pids+=($!)
done

# The web server, once it answers.
"$web_bin" serve --config "$dir/plant-web.conf" 2>"$dir/logs/plant-web.log" &
web_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$web_pid" 2>/dev/null || { echo "run-plant: the web server ended (see $dir/logs/plant-web.log)" >&2; exit 1; }
  sleep 0.1
done

cat <<MSG

The plant runs:
  quality view:  http://127.0.0.1:$port/   (JSON API: http://127.0.0.1:$port/api/stations)
  login:         $admin / $password
  stations:      ${stations[*]} on the simulated machine, forwarding to the database
  database:      psql -h $sock -U postgres plant
  folder:        $dir (station roots, logs, plant-web.conf)
  try:           curl -c jar -H 'Origin: http://127.0.0.1:$port' -H 'Content-Type: application/json' \\
                   -d '{"name":"$admin","password":"$password"}' http://127.0.0.1:$port/api/login
                 curl -b jar http://127.0.0.1:$port/api/stations
Ctrl+C stops everything.
MSG
# Until Ctrl+C, or until a station or the server ends by itself.
wait -n "${station_pids[@]}" "$web_pid" || true
echo "run-plant: a station or the web server ended by itself (see $dir/logs)" >&2
