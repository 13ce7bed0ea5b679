#!/usr/bin/env bash
# Sets up, builds and runs the program against the demo store, a stand-in for the seller's
# store on this computer (127.0.0.1, plain HTTP so the browser opens its pages without a
# certificate warning). The program and the store are built in build-demo/; the store keeps
# its records in build-demo/demo-store.json between runs and is stopped when the program
# exits. Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  cat <<'EOF'
usage: bash scripts/run.sh [CONFIGURE ARGUMENT...]

Installs what building and running need (bash scripts/setup.sh run), builds the program and
the demo store in build-demo/, starts the store on 127.0.0.1 and opens the program's window
against it; the store stops when the window closes. Arguments go to the configure step.

  DEMO_STORE_PORT   the demo store's port (8765)

The window needs a display (X11, or Wayland through XWayland); its texts are in Italian.
Without a display, QT_QPA_PLATFORM=offscreen bash scripts/run.sh runs it with no window: the
console lines show the identifier, the store's reply and the record; Ctrl+C ends it.

The demo's steps: README.md; the demo store's options: docs/demo-store.md
EOF
  exit 0
fi
# Only what building and running the program and the demo store needs (the test command
# installs the rest).
bash scripts/setup.sh run
port=${DEMO_STORE_PORT:-8765}
build=build-demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DSTORE_BASE_URL="http://127.0.0.1:$port" "$@"
cmake --build "$build" -j "$(nproc)" --target vorudazo-moltiva demo-store

log="$build/demo-store.log"
: >"$log"
"./$build/demo-store" --http --port "$port" --records "$build/demo-store.json" > >(tee -a "$log") 2>&1 &
store=$!
trap 'kill "$store" 2>/dev/null || true; wait "$store" 2>/dev/null || true' EXIT
# Wait at most 10 s for the store to listen.
for ((tries = 0; tries < 100; tries++)); do
  grep -q "listening on" "$log" && break
  kill -0 "$store" 2>/dev/null || { echo "The demo store could not start on port $port." >&2; exit 1; }
  sleep 0.1
done
grep -q "listening on" "$log" || { echo "The demo store did not start within 10 s." >&2; exit 1; }

"./$build/vorudazo-moltiva"
