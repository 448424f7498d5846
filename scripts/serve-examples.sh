#!/usr/bin/env bash
# Builds Orvanta, installs it into out/prefix, builds the example applications against the
# installed package, and serves them with lighttpd on 127.0.0.1 until interrupted.
# Usage: scripts/serve-examples.sh [PORT]   (default 8080)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
port=${1:-8080}

scripts/install-deps.sh
cmake -S . -B out/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_TESTS=OFF \
  -DORVANTA_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$top/out/prefix"
cmake --build out/build
cmake --install out/build >/dev/null
cmake -S examples -B out/examples -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$top/out/prefix"
cmake --build out/examples

site="$top/out/site"
rm -rf "$site"
mkdir -p "$site/cgi-bin" "$site/logs" "$site/cgi-bin/uploads" "$site/cgi-bin/sessions"
for program in form_echo buffered_report visit_counter upload catalogue register pictures; do
  cp "out/examples/$program" "$site/cgi-bin/$program"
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
