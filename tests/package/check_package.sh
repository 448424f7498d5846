#!/usr/bin/env bash
# Installs the package built in BUILD_DIR into a fresh prefix, builds the example
# applications against it with find_package and small programs with pkg-config (the core and
# each component library), and runs them. The README's CMake project must configure without
# a CMake warning, and its pkg-config line must link the core statically.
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
# The README's line for a statically linked core. The program then runs with no library
# path set, and does not load liborvanta.so.
quiet g++ -O2 -o "$work/hello" "$work/hello.cpp" $(pkg-config --cflags orvanta) \
    $(pkg-config --libs-only-L orvanta) -Wl,-Bstatic $(pkg-config --libs-only-l orvanta) -Wl,-Bdynamic
if ldd "$work/hello" | grep -q liborvanta; then echo "hello loads liborvanta.so"; exit 1; fi

# The README's CMake project, configured and built: no CMake warning at all.
mkdir -p "$work/shop"
cp "$work/hello.cpp" "$work/shop/shop.cpp"
cat >"$work/shop/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(shop LANGUAGES CXX)
find_package(Orvanta REQUIRED)
add_executable(shop shop.cpp)
target_link_libraries(shop PRIVATE Orvanta::OrvantaStatic)
CMAKE
quiet cmake -S "$work/shop" -B "$work/shop/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix"
if grep -q "CMake Warning" "$work/step.log"; then
  cat "$work/step.log"; echo "configuring the README's project warned"; exit 1
fi
quiet cmake --build "$work/shop/build"
# A project that sets no policies (no cmake_minimum_required) gets no warning from the
# package's own files either; its own missing calls may warn.
mkdir -p "$work/old"
grep -v cmake_minimum_required "$work/shop/CMakeLists.txt" >"$work/old/CMakeLists.txt"
cp "$work/hello.cpp" "$work/old/shop.cpp"
quiet cmake -S "$work/old" -B "$work/old/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix"
if grep -q "OrvantaConfig\|OrvantaTargets\|CMP0012" "$work/step.log"; then
  cat "$work/step.log"; echo "the package's CMake files warned"; exit 1
fi
quiet cmake --build "$work/old/build"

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
for program in "$work/shop/build/shop" "$work/old/build/shop"; do
  out=$(env -i "${cgi_env[@]}" QUERY_STRING="name=Ann" "$program" </dev/null)
  [ "$out" = "$expected" ] || { echo "$program answered: $out"; exit 1; }
done

# The component libraries through their own pkg-config files, linked to their shared
# libraries, which link the components' dependencies themselves.
cat >"$work/data.cpp" <<'CPP'
#include <orvanta/SQLiteQuery.hpp>
#include <cstdio>
int main() {
  Orvanta::TSQLiteQuery Query(nullptr);
  Query.DatabaseName = ":memory:";
  Query.SQL.Add("SELECT 6 * 7 AS answer");
  Query.Open();
  std::printf("%s\n", Query.FieldByName("answer")->AsString().c_str());
}
CPP
cat >"$work/images.cpp" <<'CPP'
#include <orvanta/images/Canvas.hpp>
#include <cstdio>
using namespace Orvanta;
int main() {
  TBitmap Bitmap(8, 8);
  TCanvas Canvas(&Bitmap);
  Canvas.Pen.Color = clNavy;
  Canvas.Brush.Color = clNavy;
  Canvas.Rectangle(0, 0, 8, 8);
  std::printf("%s\n", ColorOf(Bitmap.ScanLine(4)[4]) == clNavy ? "navy" : "other");
}
CPP
for component in data images; do
  # A package built without the component has neither its library nor its file.
  [ -n "$(find "$work/prefix" -name "liborvanta_$component.*" -print -quit)" ] || continue
  pc=orvanta-$component
  pkg-config --print-errors --exists "$pc" || { echo "no $pc.pc"; exit 1; }
  quiet g++ -O2 -o "$work/$component" "$work/$component.cpp" $(pkg-config --cflags --libs "$pc") \
    -Wl,-rpath,"$(pkg-config --variable=libdir "$pc")"
  out=$("$work/$component")
  case "$component=$out" in
    data=42 | images=navy) ;;
    *) echo "$component program answered: $out"; exit 1 ;;
  esac
done
# The canvas's header from before it moved to the image library still declares it.
if [ -n "$(find "$work/prefix" -name "liborvanta_images.*" -print -quit)" ]; then
  printf '#include <orvanta/framework/Canvas.hpp>\nOrvanta::TCanvas* Canvas = nullptr;\n' \
    >"$work/old_canvas.cpp"
  quiet g++ -fsyntax-only "$work/old_canvas.cpp" $(pkg-config --cflags orvanta-images)
fi
# The hello program, unchanged, linked with the FastCGI library through its pkg-config file
# (statically, as the library's file must be pulled in by its link option alone): started
# with a socket to listen on, it answers a FastCGI request there and ends on SIGTERM.
if [ -n "$(find "$work/prefix" -name "liborvanta_fastcgi.a" -print -quit)" ] && command -v cgi-fcgi >/dev/null; then
  quiet g++ -O2 -o "$work/hello_fcgi" "$work/hello.cpp" $(pkg-config --cflags orvanta-fastcgi) \
    $(pkg-config --libs-only-L orvanta-fastcgi) -Wl,--undefined=OrvantaFastCGIFrontEnd \
    -Wl,-Bstatic -lorvanta_fastcgi -lorvanta -Wl,-Bdynamic -lfcgi
  ORVANTA_FASTCGI_LISTEN="$work/hello.sock" CGI_LOG_DIR="$work" "$work/hello_fcgi" &
  fcgi_pid=$!
  for _ in $(seq 50); do [ -S "$work/hello.sock" ] && break; sleep 0.1; done
  out=$(REQUEST_METHOD=GET QUERY_STRING=name=fcgi SERVER_SOFTWARE=test \
    cgi-fcgi -bind -connect "$work/hello.sock" || true)
  kill -TERM "$fcgi_pid"
  wait "$fcgi_pid" || { echo "the FastCGI program did not end with 0"; exit 1; }
  case "$out" in
    *"<P>Hello fcgi</P>"*) ;;
    *) echo "FastCGI program answered: $out"; exit 1 ;;
  esac
fi
echo "package check passed"
