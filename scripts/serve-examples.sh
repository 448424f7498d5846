#!/usr/bin/env bash
# Builds Orvanta, installs it into out/prefix, builds the example applications against the
# installed package, and serves them on 127.0.0.1 until interrupted:
#   (default)  lighttpd starts each program once per request (CGI);
#   --fastcgi  behind nginx, each program started once as a FastCGI program;
#   --isapi    behind nginx, each example built as a shared object and loaded by an ISAPI host;
#   --nsapi    the same through the NSAPI host.
# Every FastCGI program or host listens on a Unix socket of its own.
# Usage: scripts/serve-examples.sh [--fastcgi|--isapi|--nsapi] [PORT]   (default 8080)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
mode=cgi
case "${1:-}" in
  --fastcgi | --isapi | --nsapi)
    mode=${1#--}
    shift
    ;;
esac
port=${1:-8080}
prefix="$top/out/prefix"
programs=(form_echo buffered_report visit_counter upload catalogue register pictures)

scripts/install-deps.sh
cmake -S . -B out/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build out/build
cmake --install out/build >/dev/null
cmake -S examples -B out/examples -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix"
cmake --build out/examples

# nginx in front, each example a FastCGI program (or a host that loads the example's shared
# object) on a Unix socket in $site/run, routed by its /cgi-bin/NAME address (and anything
# below it, as path info). The programs are started here, and Ctrl-C stops nginx and then each
# program with SIGTERM, which lets running requests end.
fastcgi_pids=()
serve_fastcgi() {
  local program
  stop_fastcgi() {
    trap - EXIT INT TERM
    local pid
    for pid in "${fastcgi_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${fastcgi_pids[@]}"; do
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    done
    echo "Orvanta examples stopped."
  }
  trap stop_fastcgi EXIT
  trap 'exit 130' INT TERM
  mkdir -p "$site/run" "$site/htdocs" "$site/nginx"
  mv "$site/index.html" "$site/htdocs/index.html"
  for program in "${programs[@]}"; do
    (
      cd "$site/cgi-bin"
      export CGI_LOG_DIR="$site/logs" ORVANTA_FASTCGI_LISTEN="$site/run/$program.sock"
      # The hosts and the examples' shared objects find the installed libraries there.
      export LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
      case $mode in
        fastcgi) exec "./$program" ;;
        isapi) ORVANTA_ISAPI_APPLICATION="$site/cgi-bin/$program.so" exec "$prefix/bin/orvanta_isapi_host" ;;
        nsapi) ORVANTA_NSAPI_APPLICATION="$site/cgi-bin/$program.so" exec "$prefix/bin/orvanta_nsapi_host" ;;
      esac
    ) >>"$site/logs/$program.out" 2>&1 &
    fastcgi_pids+=($!)
  done
  {
    echo "worker_processes 1;"
    echo "daemon off;"
    echo "pid $site/nginx/nginx.pid;"
    echo "error_log $site/logs/error.log;"
    # Workers run as the user who started the programs, so that they may use the sockets.
    [ "$(id -u)" -ne 0 ] || echo "user $(id -un) $(id -gn);"
    echo "events { worker_connections 256; }"
    echo "http {"
    echo "  types { text/html html; }"
    echo "  access_log $site/logs/access.log;"
    echo "  client_max_body_size 20m;"
    for t in client_body proxy fastcgi uwsgi scgi; do echo "  ${t}_temp_path $site/nginx/$t;"; done
    echo "  server {"
    echo "    listen 127.0.0.1:$port;"
    echo "    root $site/htdocs;"
    echo "    index index.html;"
    for program in "${programs[@]}"; do
      echo "    location ~ ^/cgi-bin/$program(/.*)?\$ {"
      echo "      fastcgi_split_path_info ^(/cgi-bin/$program)(/.*)?\$;"
      echo "      include /etc/nginx/fastcgi_params;"
      echo "      fastcgi_param PATH_INFO \$fastcgi_path_info;"
      echo "      fastcgi_pass unix:$site/run/$program.sock;"
      echo "    }"
    done
    echo "  }"
    echo "}"
  } >"$site/nginx/nginx.conf"
  nginx -e "$site/logs/error.log" -p "$site/nginx" -c "$site/nginx/nginx.conf" &
  fastcgi_pids=($! "${fastcgi_pids[@]}")
  echo "Orvanta examples ($mode behind nginx): http://127.0.0.1:$port/  (logs in $site/logs; Ctrl-C stops)"
  wait "${fastcgi_pids[0]}"
}

site="$top/out/site"
rm -rf "$site"
mkdir -p "$site/cgi-bin" "$site/logs" "$site/cgi-bin/uploads" "$site/cgi-bin/sessions"
# The FastCGI variants are the same programs linked with the FastCGI front end, the server-API
# variants the same sources as shared objects; under the same names, they find their
# templates, database and folders as the CGI programs do.
suffix=""
case $mode in
  fastcgi) suffix=_fastcgi ;;
  isapi | nsapi) suffix=.so ;;
esac
for program in "${programs[@]}"; do
  if [ ! -x "out/examples/$program$suffix" ]; then
    echo "serve-examples: out/examples/$program$suffix was not built" >&2
    exit 1
  fi
  if [ "$suffix" = .so ]; then
    cp "out/examples/$program.so" "$site/cgi-bin/$program.so"
  else
    cp "out/examples/$program$suffix" "$site/cgi-bin/$program"
  fi
done
cp out/examples/catalogue.db "$site/cgi-bin/catalogue.db"
# The registration page reads its template from its own folder.
cp examples/register.htm "$site/cgi-bin/register.htm"
cat >"$site/index.html" <<HTML
<HTML><HEAD><TITLE>Orvanta examples</TITLE></HEAD><BODY>
<H1>Orvanta examples</H1>
<UL>
<LI><A HREF="/cgi-bin/form_echo">A form that posts back to itself</A>
<LI><A HREF="/cgi-bin/buffered_report">A buffered page with its content length</A>
<LI><A HREF="/cgi-bin/visit_counter">A visit counter kept in a session</A>
<LI><A HREF="/cgi-bin/upload">A file upload</A>
<LI><A HREF="/cgi-bin/catalogue">A catalogue listed from an SQLite database</A>
<LI><A HREF="/cgi-bin/register">A registration form from a template, remembering what was sent</A>
<LI><A HREF="/cgi-bin/pictures">A chart (GIF) and a landscape (JPEG) drawn for each request</A>
</UL></BODY></HTML>
HTML
if [ $mode != cgi ]; then
  serve_fastcgi
  exit
fi
cat >"$site/lighttpd.conf" <<CONF
server.document-root = "$site"
server.bind = "127.0.0.1"
server.port = $port
server.modules = ( "mod_access", "mod_cgi", "mod_setenv" )
server.errorlog = "$site/logs/error.log"
index-file.names = ( "index.html" )
mimetype.assign = ( ".html" => "text/html" )
server.max-request-size = 20480
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ( "" => "" ) }
# Session and upload files live beside the programs; they are never served.
\$HTTP["url"] =~ "^/cgi-bin/(sessions|uploads)/|[.]db$" { url.access-deny = ( "" ) }
setenv.add-environment = ( "CGI_LOG_DIR" => "$site/logs" )
CONF
echo "Orvanta examples: http://127.0.0.1:$port/  (logs in $site/logs; Ctrl-C stops)"
exec lighttpd -D -f "$site/lighttpd.conf"
