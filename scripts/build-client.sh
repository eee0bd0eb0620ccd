#!/usr/bin/env bash
# build-client.sh STAMP
# Builds the Angular client when its sources, its lockfile or VENDRA_API_URL
# changed since the last build; touches STAMP only after a real build, so the
# asset table is regenerated only then.
set -euo pipefail
cd "$(dirname "$0")/../front-boutique"
if [ "${1:-}" = "--stamp-only" ]; then
  # Embed whatever output exists; refresh the stamp when that output changed.
  stamp=$2
  idx=dist/front-boutique/browser/index.html
  if [ ! -f "$stamp" ] || { [ -f "$idx" ] && [ "$idx" -nt "$stamp" ]; }; then
    touch "$stamp"
  fi
  exit 0
fi
stamp=$1
api_url=${VENDRA_API_URL:-}
dist=dist/front-boutique/browser

needed=0
if [ ! -f "$stamp" ] || [ ! -f "$dist/index.html" ]; then
  needed=1
elif [ "$(cat "$stamp")" != "api_url=$api_url" ]; then
  needed=1
elif [ -n "$(find src public angular.json package.json package-lock.json tsconfig*.json -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  needed=1
fi
[ "$needed" = 1 ] || exit 0

if [ ! -d node_modules ]; then
  echo "build-client: node_modules is missing; run 'make deps' first" >&2
  exit 1
fi
# The value becomes a string literal in the bundle; JSON quoting keeps it one.
define=$(node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$api_url")
NG_CLI_ANALYTICS=false npx ng build --define "VENDRA_API_URL=$define"
printf 'api_url=%s' "$api_url" > "$stamp"
