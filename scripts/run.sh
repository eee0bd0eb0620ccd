#!/usr/bin/env bash
# Starts vendra-server on 127.0.0.1:8001 with its data in var/ (demo data on a
# first run), then the desktop window when a display is available, else waits
# for Ctrl-C. The server never outlives this script.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
DATA_DIR=${VENDRA_DATA_DIR:-var}
LISTEN=${VENDRA_LISTEN:-127.0.0.1:8001}
SERVER=$BUILD_DIR/bin/vendra-server
DESKTOP=$BUILD_DIR/bin/vendra-desktop
URL="http://$LISTEN"

if [ ! -x "$SERVER" ]; then
  echo "run: $SERVER introuvable (lancez make build)" >&2
  exit 1
fi
if curl -fsS -o /dev/null --max-time 1 "$URL/api/health" 2>/dev/null; then
  echo "run: un serveur répond déjà sur $URL ; arrêtez-le d'abord." >&2
  exit 1
fi

mkdir -p "$DATA_DIR"
if [ ! -f "$DATA_DIR/database.sqlite" ]; then
  echo "== Premier lancement : données de démonstration"
  "$SERVER" seed-demo --data-dir "$DATA_DIR"
fi

server_pid=""
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=""
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$SERVER" serve --listen "$LISTEN" --data-dir "$DATA_DIR" >"$DATA_DIR/server.log" 2>&1 &
server_pid=$!

for _ in $(seq 1 100); do
  if curl -fsS -o /dev/null --max-time 1 "$URL/api/health" 2>/dev/null; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run: le serveur s'est arrêté au démarrage :" >&2
    tail -n 20 "$DATA_DIR/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "== vendra-server prêt sur $URL (journal : $DATA_DIR/server.log)"

if [ -x "$DESKTOP" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  "$DESKTOP" || true
else
  [ -x "$DESKTOP" ] || echo "(vendra-desktop absent : ouverture dans un navigateur)"
  echo "Ouvrez $URL/ dans un navigateur. Ctrl-C pour arrêter."
  wait "$server_pid" || true
fi
