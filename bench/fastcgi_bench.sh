#!/usr/bin/env bash
# The same hello page served in several ways, measured with wrk on loopback:
#   orvanta-fastcgi  bench/fastcgi_hello.cpp linked with the FastCGI front end, behind nginx
#   c-libfcgi        bench/fastcgi_hello_c.c, libfcgi alone on as many threads, behind nginx
#   c-libfcgi-locked the same, its threads taking turns to accept under a mutex
#   orvanta-cgi      bench/fastcgi_hello.cpp as per-request CGI behind lighttpd (mod_cgi)
#   orvanta-cgi-nginx the same CGI program behind nginx, through fcgiwrap (2 processes)
#   php-fpm          bench/fastcgi_hello.php, php8.2-fpm with 4 workers, behind nginx
#   go-fcgi          bench/fastcgi_hello.go, Go's net/http/fcgi, behind nginx
#   isapi-host       bench/server_api_hello.cpp as an ISAPI application in tools/orvanta_isapi_host
#   nsapi-host       the same as an NSAPI application in tools/orvanta_nsapi_host
# Every FastCGI program listens on a Unix socket in a temporary folder; nginx and lighttpd
# listen on 127.0.0.1 only. All are started and stopped here. Before measuring, each side is
# fetched once with curl and its body's SHA-256 compared with the others'. Then each round runs
# wrk for SECONDS on every side in turn (the order rotated every round); the table gives the
# median over the rounds of requests per second, of the p50 and p99 latencies and of the
# program's CPU time per request (user and system, all its threads; for CGI the processes
# lighttpd started), and each program's resident memory after the last round.
#
# Usage: bench/fastcgi_bench.sh [ROUNDS [SECONDS]]        (default 3 rounds of 5 s)
# Environment: ORVANTA_BENCH_THREADS (worker threads of the two threaded programs, 8),
#   ORVANTA_BENCH_CONNECTIONS (wrk's connections, 32), ORVANTA_BENCH_WRK_THREADS (1),
#   ORVANTA_BENCH_BUILD (the build folder, out/fastcgi-bench),
#   ORVANTA_BENCH_FASTCGI_PROGRAM (an Orvanta FastCGI hello program built elsewhere).
# Missing Debian packages (wrk, nginx, lighttpd, libfcgi-dev, php8.2-fpm, golang-go) are
# installed with apt-get; a side whose package cannot be installed is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
rounds=${1:-3}
seconds=${2:-5}
threads=${ORVANTA_BENCH_THREADS:-8}
connections=${ORVANTA_BENCH_CONNECTIONS:-32}
wrk_threads=${ORVANTA_BENCH_WRK_THREADS:-1}
build=${ORVANTA_BENCH_BUILD:-$top/out/fastcgi-bench}

say() { echo "fastcgi_bench: $*" >&2; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
updated=no
apt_install() {
  if [ $updated = no ]; then
    $SUDO apt-get update -qq || return 1
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# --- What the benchmark needs -----------------------------------------------------------------
required=(cmake ninja-build g++ pkg-config libbenchmark-dev libgif-dev libcgicc-dev curl wrk nginx
  lighttpd libfcgi-dev time fcgiwrap)
missing=()
for p in "${required[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  apt_install "${missing[@]}"
fi
have_php=yes have_go=yes
for p in php8.2-fpm golang-go; do
  if ! installed "$p"; then
    say "installing $p"
    apt_install "$p" || say "$p cannot be installed: its side is left out"
  fi
done
installed php8.2-fpm || have_php=no
installed golang-go || have_go=no

# --- The programs -----------------------------------------------------------------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_BENCHMARKS=ON \
    -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_EXAMPLES=OFF -DORVANTA_BUILD_DATA=OFF \
    -DORVANTA_BUILD_IMAGES=OFF >/dev/null
fi
targets=(fastcgi_hello_cgi fastcgi_hello_c)
orvanta_fcgi=${ORVANTA_BENCH_FASTCGI_PROGRAM:-}
# Read whole before searching: "grep -q" stopping early would end the listing with SIGPIPE,
# which pipefail reports as a failure, and a side would be left out at random.
build_targets=$(cmake --build "$build" --target help)
if [ -z "$orvanta_fcgi" ]; then
  if grep -q '^fastcgi_hello:' <<<"$build_targets"; then
    targets+=(fastcgi_hello)
    orvanta_fcgi=$build/bench/fastcgi_hello
  else
    say "this build has no FastCGI front end (orvanta_fastcgi_static): orvanta-fastcgi is left out"
  fi
fi
have_hosts=no
if grep -q '^isapi_hello:' <<<"$build_targets"; then
  targets+=(orvanta_isapi_host orvanta_nsapi_host isapi_hello nsapi_hello)
  have_hosts=yes
fi
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
cgi_program=$build/bench/fastcgi_hello_cgi
c_program=$build/bench/fastcgi_hello_c

# --- A private folder, and everything started here stopped on the way out --------------------
tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-fastcgi-bench.XXXXXX")
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      say "process $pid did not end within 5 s of SIGTERM: killed"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_all
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 20000))
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  say "no free port found"
  exit 1
}

sides=()
declare -A url pid_of
nginx_port=$(free_port)
lighttpd_port=$(free_port)
while [ "$lighttpd_port" = "$nginx_port" ]; do lighttpd_port=$(free_port); done

if [ -n "$orvanta_fcgi" ]; then
  ORVANTA_FASTCGI_THREADS=$threads "$orvanta_fcgi" --fastcgi="$tmp/orvanta.sock" \
    >"$tmp/orvanta.log" 2>&1 &
  pids+=($!)
  pid_of[orvanta-fastcgi]=$!
  sides+=(orvanta-fastcgi)
  url[orvanta-fastcgi]=http://127.0.0.1:$nginx_port/orvanta
fi

"$c_program" "$tmp/c.sock" "$threads" >"$tmp/c.log" 2>&1 &
pids+=($!)
pid_of[c-libfcgi]=$!
sides+=(c-libfcgi)
url[c-libfcgi]=http://127.0.0.1:$nginx_port/c

"$c_program" "$tmp/cl.sock" "$threads" locked >"$tmp/cl.log" 2>&1 &
pids+=($!)
pid_of[c-libfcgi-locked]=$!
sides+=(c-libfcgi-locked)
url[c-libfcgi-locked]=http://127.0.0.1:$nginx_port/cl

mkdir -p "$tmp/site/cgi-bin" "$tmp/logs"
cp "$cgi_program" "$tmp/site/cgi-bin/hello"
cat >"$tmp/lighttpd.conf" <<CONF
server.document-root = "$tmp/site"
server.bind = "127.0.0.1"
server.port = $lighttpd_port
server.modules = ( "mod_cgi", "mod_setenv" )
server.errorlog = "$tmp/lighttpd-error.log"
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ( "" => "" ) }
setenv.add-environment = ( "CGI_LOG_DIR" => "$tmp/logs" )
CONF
lighttpd -D -f "$tmp/lighttpd.conf" &
pids+=($!)
pid_of[orvanta-cgi]=$!
sides+=(orvanta-cgi)
url[orvanta-cgi]=http://127.0.0.1:$lighttpd_port/cgi-bin/hello

# The same CGI program behind nginx: fcgiwrap starts it for each request. Its two processes
# (one a core) wait for the programs they start, so the programs' CPU time is theirs.
fcgiwrap -c 2 -s "unix:$tmp/cgi.sock" >"$tmp/fcgiwrap.log" 2>&1 &
pids+=($!)
pid_of[orvanta-cgi-nginx]=$!
sides+=(orvanta-cgi-nginx)
url[orvanta-cgi-nginx]=http://127.0.0.1:$nginx_port/cgi

if [ $have_php = yes ]; then
  cp bench/fastcgi_hello.php "$tmp/hello.php"
  {
    echo "[global]"
    echo "error_log = $tmp/php-fpm.log"
    echo "[bench]"
    echo "listen = $tmp/php.sock"
    echo "pm = static"
    echo "pm.max_children = 4"
    # A master started by root needs a user for its workers.
    [ "$(id -u)" -ne 0 ] || printf 'user = root\ngroup = root\n'
  } >"$tmp/php-fpm.conf"
  as_root=()
  [ "$(id -u)" -ne 0 ] || as_root=(-R)
  php-fpm8.2 -F -y "$tmp/php-fpm.conf" -d expose_php=0 "${as_root[@]}" >"$tmp/php.out" 2>&1 &
  pids+=($!)
  pid_of[php-fpm]=$!
  sides+=(php-fpm)
  url[php-fpm]=http://127.0.0.1:$nginx_port/php
fi

if [ $have_go = yes ]; then
  mkdir -p "$tmp/go"
  if (cd "$tmp/go" && HOME="$tmp/go" GOCACHE="$tmp/go/cache" GOPATH="$tmp/go/path" \
    GO111MODULE=off go build -o "$tmp/go/hello" "$top/bench/fastcgi_hello.go"); then
    "$tmp/go/hello" "$tmp/go.sock" >"$tmp/go.log" 2>&1 &
    pids+=($!)
    pid_of[go-fcgi]=$!
    sides+=(go-fcgi)
    url[go-fcgi]=http://127.0.0.1:$nginx_port/go
  else
    say "the Go program did not build: go-fcgi is left out"
  fi
fi

if [ $have_hosts = yes ]; then
  for kind in isapi nsapi; do
    upper=$(echo $kind | tr a-z A-Z)
    env "ORVANTA_${upper}_APPLICATION=$build/bench/${kind}_hello.so" ORVANTA_FASTCGI_THREADS=$threads \
      "$build/tools/orvanta_${kind}_host" --fastcgi="$tmp/$kind.sock" >"$tmp/$kind.log" 2>&1 &
    pids+=($!)
    pid_of[$kind-host]=$!
    sides+=($kind-host)
    url[$kind-host]=http://127.0.0.1:$nginx_port/$kind
  done
fi

# nginx: one worker, as the programs behind it share the same two-core class of machine.
{
  echo "worker_processes 1;"
  echo "daemon off;"
  echo "pid $tmp/nginx.pid;"
  echo "error_log $tmp/nginx-error.log;"
  [ "$(id -u)" -ne 0 ] || echo "user $(id -un) $(id -gn);"
  echo "events { worker_connections 1024; }"
  echo "http {"
  echo "  access_log off;"
  for t in client_body proxy fastcgi uwsgi scgi; do echo "  ${t}_temp_path $tmp/nginx-$t;"; done
  echo "  server {"
  echo "    listen 127.0.0.1:$nginx_port;"
  for pair in orvanta:orvanta c:c cl:cl php:php go:go isapi:isapi nsapi:nsapi; do
    echo "    location = /${pair%%:*} {"
    echo "      include /etc/nginx/fastcgi_params;"
    echo "      fastcgi_param SCRIPT_FILENAME $tmp/hello.php;"
    echo "      fastcgi_pass unix:$tmp/${pair##*:}.sock;"
    echo "    }"
  done
  echo "    location = /cgi {"
  echo "      include /etc/nginx/fastcgi_params;"
  echo "      fastcgi_param SCRIPT_FILENAME $tmp/site/cgi-bin/hello;"
  echo "      fastcgi_param CGI_LOG_DIR $tmp/logs;"
  echo "      fastcgi_pass unix:$tmp/cgi.sock;"
  echo "    }"
  echo "  }"
  echo "}"
} >"$tmp/nginx.conf"
nginx -e "$tmp/nginx-error.log" -p "$tmp" -c "$tmp/nginx.conf" &
pids+=($!)

# --- Every side answers, with the same bytes --------------------------------------------------
fetch() {  # fetch URL: the body on standard output; fails unless the status is 200
  local code
  code=$(curl -s -o "$tmp/body" -D "$tmp/headers" -w '%{http_code}' "$1") || return 1
  [ "$code" = 200 ] || return 1
  cat "$tmp/body"
}
reference=""
for side in "${sides[@]}"; do
  ok=no
  for _ in $(seq 100); do
    if fetch "${url[$side]}" >/dev/null; then ok=yes; break; fi
    sleep 0.1
  done
  if [ $ok = no ]; then
    say "$side does not answer 200 at ${url[$side]}; its logs:"
    tail -n 20 "$tmp"/*.log >&2 || true
    exit 1
  fi
  hash=$(sha256sum <"$tmp/body" | cut -d' ' -f1)
  type=$(grep -i '^content-type:' "$tmp/headers" | tr -d '\r' | cut -d' ' -f2-)
  say "$side: body sha256 $hash, $(wc -c <"$tmp/body") bytes, Content-Type $type"
  if [ -z "$reference" ]; then
    reference=$hash
  elif [ "$hash" != "$reference" ]; then
    say "$side answers other bytes than ${sides[0]}:"
    od -c "$tmp/body" | head -n 20 >&2
    exit 1
  fi
done

# --- Rounds -----------------------------------------------------------------------------------
to_ms() {  # wrk's latency ("812.00us", "1.20ms", "1.02s") in milliseconds
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /m$/) n *= 60000;
    else if (v ~ /s$/) n *= 1000
    printf "%.3f", n }'
}
cpu_ticks() {  # cpu_ticks SIDE: CPU time used so far by the side's program, in clock ticks
  # A FastCGI program and its children (PHP-FPM's workers): user and system time of all their
  # threads. The CGI programs: the time of lighttpd's children that it waited for.
  # Behind nginx, fcgiwrap's processes: their own time and that of the programs they waited for.
  local first=14 last=15 p total=0 pids=("${pid_of[$1]}")
  if [ "$1" = orvanta-cgi ]; then first=16 last=17; else pids+=($(pgrep -P "${pid_of[$1]}" || true)); fi
  [ "$1" != orvanta-cgi-nginx ] || last=17
  for p in "${pids[@]}"; do
    total=$((total + $(sed 's/.*) //' "/proc/$p/stat" |
      awk -v f=$((first - 2)) -v l=$((last - 2)) '{n = 0; for (i = f; i <= l; ++i) n += $i; print n}')))
  done
  echo "$total"
}
ticks_per_second=$(getconf CLK_TCK)
run_wrk() {  # run_wrk SIDE SECONDS OUTPUT
  wrk -t"$wrk_threads" -c"$connections" -d"$2"s --latency "${url[$1]}" >"$3"
}
say "warming up"
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
for side in "${sides[@]}"; do run_wrk "$side" 1 "$tmp/warm"; done
declare -A rps p50 p99 errors cpu
count=${#sides[@]}
for ((round = 0; round < rounds; ++round)); do
  for ((k = 0; k < count; ++k)); do
    side=${sides[$(((k + round) % count))]}
    out="$tmp/wrk-$side-$round"
    before=$(cpu_ticks "$side")
    run_wrk "$side" "$seconds" "$out"
    used=$(($(cpu_ticks "$side") - before))
    cpu[$side]+="$(awk -v t="$used" -v hz="$ticks_per_second" \
      '/ requests in / {printf "%.1f", t / hz * 1e6 / $1}' "$out") "
    rps[$side]+="$(awk '/^Requests\/sec:/ {print $2}' "$out") "
    p50[$side]+="$(to_ms "$(awk '$1 == "50%" {print $2}' "$out")") "
    p99[$side]+="$(to_ms "$(awk '$1 == "99%" {print $2}' "$out")") "
    bad=$(awk '/Non-2xx or 3xx responses:/ {n += $NF} /Socket errors:/ {
      for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+,?$/) n += $i } END {print n + 0}' "$out")
    errors[$side]=$((${errors[$side]:-0} + bad))
    say "round $((round + 1))/$rounds $side: $(awk '/^Requests\/sec:/ {print $2}' "$out") requests/s"
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
rss_kb() {  # the resident memory of a process and its children, in kB
  local total=0 p
  for p in "$1" $(pgrep -P "$1" || true); do
    total=$((total + $(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
cgi_rss() {  # the peak resident memory of one CGI run of the program, in kB
  env -i REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 SERVER_SOFTWARE=lighttpd QUERY_STRING= \
    SCRIPT_NAME=/cgi-bin/hello /usr/bin/time -f %M -o "$tmp/time" "$cgi_program" >/dev/null
  echo "$(cat "$tmp/time") (one run)"
}

echo
echo "FastCGI hello page: $rounds rounds of ${seconds} s per side, wrk -t$wrk_threads" \
  "-c$connections, $threads worker threads, nginx 1 worker, $(nproc) cores," \
  "load average $load_at_start at the start"
echo
echo "| side | requests/s | p50 ms | p99 ms | errors | CPU us/request | RSS kB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
declare -A med
for side in "${sides[@]}"; do
  med[$side]=$(echo "${rps[$side]}" | median)
  case $side in
    orvanta-cgi*) rss=$(cgi_rss) ;;
    *) rss=$(rss_kb "${pid_of[$side]}") ;;
  esac
  printf '| %s | %.0f | %s | %s | %s | %s | %s |\n' "$side" "${med[$side]}" \
    "$(echo "${p50[$side]}" | median)" "$(echo "${p99[$side]}" | median)" "${errors[$side]}" \
    "$(echo "${cpu[$side]}" | median)" "$rss"
done
echo
ratio() {  # ratio A B TARGET
  [ -n "${med[$1]:-}" ] && [ -n "${med[$2]:-}" ] || { echo "$1 / $2: not measured"; return; }
  awk -v a="${med[$1]}" -v b="${med[$2]}" -v t="$3" -v n="$1 / $2" \
    'BEGIN { r = a / b; printf "%s: %.2f (target at least %s: %s)\n", n, r, t, (r >= t ? "met" : "NOT met") }'
}
ratio orvanta-fastcgi c-libfcgi 0.9
ratio orvanta-fastcgi orvanta-cgi 5
ratio orvanta-fastcgi c-libfcgi-locked 0.9
for host in isapi-host nsapi-host; do
  ratio $host orvanta-fastcgi 0.8
  ratio $host orvanta-cgi-nginx 4
  ratio $host orvanta-cgi 4
done
# CPU time per request is steadier than requests per second when other work shares the
# machine: what each host spends against the FastCGI front end (below 1: less).
for host in isapi-host nsapi-host; do
  [ -n "${cpu[$host]:-}" ] && [ -n "${cpu[orvanta-fastcgi]:-}" ] || continue
  awk -v a="$(echo "${cpu[$host]}" | median)" -v b="$(echo "${cpu[orvanta-fastcgi]}" | median)" \
    -v n="$host" 'BEGIN { printf "%s / orvanta-fastcgi, CPU per request: %.2f\n", n, a / b }'
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# The library's FastCGI program ends on SIGTERM once its running requests are done.
if [ -n "${pid_of[orvanta-fastcgi]:-}" ]; then
  kill -TERM "${pid_of[orvanta-fastcgi]}"
  for _ in $(seq 50); do kill -0 "${pid_of[orvanta-fastcgi]}" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "${pid_of[orvanta-fastcgi]}" 2>/dev/null; then
    say "orvanta-fastcgi still runs 5 s after SIGTERM"
  fi
fi
