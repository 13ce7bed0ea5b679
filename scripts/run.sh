#!/usr/bin/env bash
# Sets up, builds and runs the program against the demo store, a stand-in for the seller's
# store on this computer (127.0.0.1, plain HTTP so the browser opens its pages without a
# certificate warning). The program and the store are built in build-demo/; the store keeps
# its records in build-demo/demo-store.json between runs and is stopped when the program
# exits. Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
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
