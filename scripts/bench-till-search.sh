#!/usr/bin/env bash
# The till's search filter: milliseconds per keystroke over 20,000 articles,
# beside a bare scan of the names measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/../front-boutique"
node src/app/sales/till/till-search.bench.mjs
