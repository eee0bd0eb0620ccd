#!/usr/bin/env bash
# Runs every benchmark (scripts/bench-*.sh); each prints its own figures.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for b in scripts/bench-*.sh; do
  [ -e "$b" ] || continue
  echo "== $(basename "$b" .sh)"
  bash "$b" || status=1
done
exit $status
