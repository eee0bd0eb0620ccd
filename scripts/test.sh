#!/usr/bin/env bash
# Runs every test suite. ctest (C++ unit and API tests, the desktop runs under
# Xvfb) prints its own summary; the client's unit tests and the end-to-end
# journeys are summed into the closing "N passed, N failed" line.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
status=0
passed=0
failed=0

add_counts() {  # reads "N passed, N failed" from the last matching line of a file
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$1" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + $(echo "$line" | sed -E 's/^([0-9]+) passed.*/\1/')))
  failed=$((failed + $(echo "$line" | sed -E 's/^[0-9]+ passed, ([0-9]+) failed.*/\1/')))
}

mkdir -p "$BUILD_DIR/test-logs"

echo "== C++ tests (ctest)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 || status=1

echo "== Client unit tests (vitest)"
rm -f front-boutique/test-results/vitest.json
log=$BUILD_DIR/test-logs/vitest.log
(cd front-boutique && NG_CLI_ANALYTICS=false npx ng test --watch=false --no-progress) 2>&1 | tee "$log.raw"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
node -e '
  const r = require("./front-boutique/test-results/vitest.json");
  console.log(`${r.numPassedTests} passed, ${r.numFailedTests} failed`);
' > "$log" 2>/dev/null || echo "0 passed, 1 failed" > "$log"
add_counts "$log"

if [ -f e2e/run.mjs ]; then
  echo "== End-to-end journeys (Chromium)"
  log=$BUILD_DIR/test-logs/e2e.log
  node e2e/run.mjs 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  add_counts "$log"
fi

[ "$failed" -eq 0 ] || status=1
echo "$passed passed, $failed failed"
exit $status
