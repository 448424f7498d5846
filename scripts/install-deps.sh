#!/usr/bin/env bash
# Installs what building, testing and serving Orvanta need on a fresh Debian 12 machine.
set -euo pipefail
packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev libcgicc-dev lighttpd curl pkg-config
  libfcgi-dev libfcgi-bin
  nginx fcgiwrap apache2
  libsqlite3-dev sqlite3 libpq-dev postgresql
  giflib-tools python3-pil libgif-dev imagemagick xvfb x11-apps libx11-dev
  python3-aiosmtpd tinyproxy socat netbase libcurl4-openssl-dev
  libcairo2-dev fonts-dejavu-core libjpeg62-turbo-dev libjpeg-turbo-progs
  chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The browser test's driver, playwright-core, at the version of its lock file; it drives the
# Chromium installed above.
browser_test="$(dirname "$0")/../tests/html/browser"
if [ ! -d "$browser_test/node_modules/playwright-core" ]; then
  (cd "$browser_test" && npm ci --no-audit --no-fund)
fi
