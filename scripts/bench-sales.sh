#!/usr/bin/env bash
# Sales figures: sale posting (3-line cash sale, 8 concurrent clients) beside
# a plain SQLite program writing the same rows, GET /produits over 20,000
# products, and the replay of 1,000 offline sales (exactly once).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SERVER=$BUILD_DIR/bin/vendra-server
BENCH=$BUILD_DIR/bin/sales_bench
for f in "$SERVER" "$BENCH"; do
  [ -x "$f" ] || { echo "bench-sales: $f is missing (make build)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/vendra-bench-sales-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$BENCH" "$SERVER" "$work"
