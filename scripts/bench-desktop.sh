#!/usr/bin/env bash
# Desktop shell figures under a virtual display: binary size, memory of the
# shell with its web processes once the client is loaded (RSS and PSS summed
# over the process tree), and the time from launch to the page's first paint
# (median of BENCH_RUNS runs). Uses BUILD_DIR/bin/vendra-desktop.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
RUNS=${BENCH_RUNS:-5}
SHELL_BIN=$(realpath "$BUILD_DIR/bin/vendra-desktop")
[ -x "$SHELL_BIN" ] || { echo "bench-desktop: $SHELL_BIN introuvable (make build)"; exit 1; }

# First contentful paint when the engine reports one, else the first frame
# drawn after the page settled; answered as an absolute time in ms.
read -r -d '' PROBE <<'JS'
const paint = () => {
  const e = performance.getEntriesByType('paint');
  const f = e.find((x) => x.name === 'first-contentful-paint') || e.find((x) => x.name === 'first-paint');
  return f ? f.startTime : undefined;
};
const found = await new Promise((resolve) => {
  if (paint() !== undefined) return resolve({ kind: 'paint', t: paint() });
  new PerformanceObserver(() => { if (paint() !== undefined) resolve({ kind: 'paint', t: paint() }); })
    .observe({ type: 'paint', buffered: true });
  setTimeout(() => requestAnimationFrame(() => resolve({ kind: 'frame', t: performance.now() })), 5000);
});
return { at: performance.timeOrigin + found.t, kind: found.kind };
JS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/one-run.sh" <<'EOS'
#!/usr/bin/env bash
# one-run.sh SHELL DIR -> prints "first_paint_ms kind rss_kib pss_kib"
set -uo pipefail
bin=$1; dir=$2
mkdir -p "$dir/home" "$dir/tmp" "$dir/data"
tree() {  # the pid and all its descendants
  local p=$1; echo "$p"
  for c in $(cat /proc/[0-9]*/stat 2>/dev/null | awk -v p="$p" '$4 == p { print $1 }'); do tree "$c"; done
}
start=$(date +%s%3N)
HOME=$dir/home TMPDIR=$dir/tmp XDG_DATA_HOME=$dir/data "$bin" > "$dir/out" 2> "$dir/err" &
pid=$!
for _ in $(seq 1 300); do grep -q '^VENDRA_EVAL' "$dir/out" && break; sleep 0.1; done
line=$(grep '^VENDRA_EVAL_RESULT' "$dir/out" | head -n 1)
sleep 2
rss=0; pss=0
for p in $(tree "$pid"); do
  r=$(awk '/^VmRSS:/ { print $2 }' "/proc/$p/status" 2>/dev/null); rss=$((rss + ${r:-0}))
  s=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null); pss=$((pss + ${s:-0}))
done
kill -TERM "$pid"; wait "$pid" 2>/dev/null
at=$(echo "$line" | sed -E 's/.*"at":([0-9.]+).*/\1/')
kind=$(echo "$line" | sed -E 's/.*"kind":"([a-z]+)".*/\1/')
[ -n "$line" ] || { echo "fail - 0 0"; exit 0; }
echo "$(awk -v a="$at" -v s="$start" 'BEGIN { printf "%d", a - s }') $kind $rss $pss"
EOS
chmod +x "$work/one-run.sh"

size=$(stat -c %s "$SHELL_BIN")
stripped=$(strip -o "$work/stripped" "$SHELL_BIN" && stat -c %s "$work/stripped")
echo "binary: $SHELL_BIN"
echo "  size $((size / 1024)) KiB, stripped $((stripped / 1024)) KiB"

results=()
for i in $(seq 1 "$RUNS"); do
  r=$(WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 VENDRA_DESKTOP_EVAL="$PROBE" \
      xvfb-run -a -s "-screen 0 1920x1080x24" "$work/one-run.sh" "$SHELL_BIN" "$work/run$i")
  echo "  run $i: first paint ${r%% *} ms ($(echo "$r" | cut -d' ' -f2)), RSS $(( $(echo "$r" | cut -d' ' -f3) / 1024 )) MiB, PSS $(( $(echo "$r" | cut -d' ' -f4) / 1024 )) MiB"
  results+=("$r")
done
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
fp=$(printf '%s\n' "${results[@]}" | awk '$1 != "fail" { print $1 }' | median)
rss=$(printf '%s\n' "${results[@]}" | awk '{ print $3 }' | median)
pss=$(printf '%s\n' "${results[@]}" | awk '{ print $4 }' | median)
echo "first paint (launch to paint, median of $RUNS): $fp ms"
echo "memory with the client loaded (shell + web processes, median): RSS $((rss / 1024)) MiB, PSS $((pss / 1024)) MiB"
