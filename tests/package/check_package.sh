#!/usr/bin/env bash
# Installs the package built in BUILD_DIR into a fresh prefix, builds the example
# applications against it with find_package and a small program with pkg-config, and runs
# both as CGI programs.
# Usage: check_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Runs a command quietly, showing its output only when it fails.
quiet() { "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log"; echo "failed: $*"; exit 1; }; }

quiet cmake --install "$build_dir" --prefix "$work/prefix"
test -f "$work/prefix/include/orvanta/Orvanta.hpp"
test -f "$work/prefix/include/orvanta/CgiSEng.hpp"

quiet cmake -S "$source_dir/examples" -B "$work/examples" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix"
quiet cmake --build "$work/examples"

cat >"$work/hello.cpp" <<'CPP'
#include <orvanta/Orvanta.hpp>
using namespace Orvanta;
int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  TCGIStdEngine::CreateEngine(Module, nullptr,
      [](TObject*) { CurrentHttpEngine()->PutLine("<P>Hello " + CurrentHttpEngine()->FormVar("name", "world") + "</P>"); },
      nullptr, nullptr, true, "text/html", true, 10000, "", "", false, false, true, NormalMode, false);
  Application->Run();
}
CPP
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig:$work/prefix/lib64/pkgconfig:$work/prefix/lib/x86_64-linux-gnu/pkgconfig"
quiet g++ -O2 -o "$work/hello" "$work/hello.cpp" $(pkg-config --cflags orvanta) \
  -Wl,-Bstatic $(pkg-config --libs-only-l orvanta) -Wl,-Bdynamic $(pkg-config --libs-only-L orvanta)

cgi_env=(SERVER_SOFTWARE=lighttpd GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET
  SCRIPT_NAME=/cgi-bin/x CGI_LOG_DIR="$work")
out=$(env -i "${cgi_env[@]}" QUERY_STRING="name=Ann" "$work/hello" </dev/null)
expected=$'HTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n<P>Hello Ann</P>\r'
[ "$out" = "$expected" ] || { echo "hello answered: $out"; exit 1; }

out=$(env -i "${cgi_env[@]}" QUERY_STRING="name=%3Cb%3E" "$work/examples/form_echo" </dev/null)
case "$out" in
  *"VALUE=\"&#60;b&#62;\""*) ;;
  *) echo "form_echo answered: $out"; exit 1 ;;
esac
echo "package check passed"
