#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vendra needs,
# then the client's npm packages. Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libgtest-dev libgmock-dev
  libwebkit2gtk-4.1-dev libbrotli-dev brotli libcurl4-openssl-dev libsodium-dev
  xvfb xauth x11-utils
  libcpp-httplib-dev nlohmann-json3-dev libsoci-dev libsqlite3-dev sqlite3 libpq-dev
  libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev fonts-dejavu-core
  libspdlog-dev libfmt-dev libcli11-dev libssl-dev
  chromium poppler-utils wrk python3
)

missing=()
# Node.js 20.19 or later is needed by the client's toolchain; use the machine's
# own when it has one (a NodeSource build carries npm itself).
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lockfile changed since the last install.
if [ -f front-boutique/package-lock.json ]; then
  stamp=front-boutique/node_modules/.vendra-lock
  if [ ! -f "$stamp" ] || ! cmp -s front-boutique/package-lock.json "$stamp"; then
    (cd front-boutique && NG_CLI_ANALYTICS=false npm ci --no-audit --no-fund)
    cp front-boutique/package-lock.json "$stamp"
  fi
fi
