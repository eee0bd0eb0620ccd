#!/usr/bin/env bash
# Invoice PDF rendering times: A4 with a few and with many lines, 80 mm roll.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH=${BUILD_DIR:-build}/bin/documents_bench
[ -x "$BENCH" ] || { echo "bench-documents: $BENCH is missing (make build)" >&2; exit 1; }
"$BENCH"
