#!/usr/bin/env bash
# Startup, memory and idle benchmark: the real program against a bare window built from the
# same Qt, run in turn (bare, program, floor, bare, program, floor, ...) under one Xvfb, the
# program talking to a loopback HTTPS store; the floor is bench/bare_get, the same GET with the
# same libcurl and nothing else. Prints a table of medians, 95th percentiles and ratios.
#
#   bash bench/run.sh
#
# Settings (environment): RUNS (runs of each, default 20), IDLE_S (idle period measured after
# the last moment, default 10), BENCH_PORT (the store's loopback port, default 27813; it is
# compiled into the program's benchmark build), BENCH_BUILD_DIR (default build-bench).
#
# With BENCH_RTT_MS set (e.g. BENCH_RTT_MS="0 50 200") it runs the link mode instead
# (bench/link.sh): the program and the store in two network namespaces joined by a relay that
# delays each packet.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${BENCH_RTT_MS:-}" ]; then
  exec bash bench/link.sh
fi

runs=${RUNS:-20}
idle_s=${IDLE_S:-10}
port=${BENCH_PORT:-27813}
build=${BENCH_BUILD_DIR:-build-bench}

bash scripts/setup.sh bench

# The program's build for the benchmark: the store's address and its CA compiled in, the same
# build type as the run command, no tests.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DBUILD_BENCH=ON \
  -DBENCH_TRACE=ON \
  -DSTORE_BASE_URL="https://127.0.0.1:$port" -DSTORE_CA_CERT=tools/loopback-https/certs/test_ca.pem >/dev/null
cmake --build "$build" -j "$(nproc)" --target vorudazo-moltiva bare_window bench_store bench_probe bare_get

deadline_s=20
source tests/shell/harness.sh
fixed_ports "$port"
# One X server for every run: started with -noreset, it keeps its state when a program's
# connection closes, so every run meets the same warm server.
start_xvfb

"$build/bench/bench_store" "$port" >"$work/store.log" 2>&1 &
pids+=($!)
wait_for "store listening" grep -q '^listening' "$work/store.log"

# Both programs get the same small environment: no accessibility bridge and no session bus,
# so nothing waits on D-Bus; preferences in a private data home, kept across runs.
mkdir -p "$work/home" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
probe() {
  env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
    LANG=C.UTF-8 DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0 \
    "$build/bench/bench_probe" "$@" 2>>"$work/programs.log"
}
bare() { probe --idle "$idle_s" -- "$build/bench/bare_window"; }
program() { probe --status --idle "$idle_s" -- "$build/vorudazo-moltiva"; }
floor() {
  probe --reply -- "$build/bench/bare_get" "https://127.0.0.1:$port/wp-json/devices/v1/get?mac=floor" \
    tools/loopback-https/certs/test_ca.pem
}

echo "warming up (not counted)"
bare >/dev/null
program >/dev/null
floor >/dev/null
for i in $(seq "$runs"); do
  bare >>"$work/bare.txt"
  program >>"$work/program.txt"
  floor >>"$work/floor.txt"
  echo "run $i/$runs: bare $(tail -n1 "$work/bare.txt")"
  echo "run $i/$runs: program $(tail -n1 "$work/program.txt")"
  echo "run $i/$runs: floor $(tail -n1 "$work/floor.txt")"
done

# One column of name=value lines, sorted; median and nearest-rank 95th percentile.
values() { sed -n "s/.*\b$2=\([0-9.]*\).*/\1/p" "$work/$1.txt" | sort -g; }
median() { awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
p95() { awk '{v[NR]=$1} END {i=int(NR*0.95); if (i<NR*0.95) i++; print v[i]}'; }
stat() { values "$1" "$2" | "$3"; }
fmt() { awk -v v="$1" -v s="${2:-1}" 'BEGIN {printf "%.1f", v/s}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }

bare_ff=$(stat bare first_frame_ms median); bare_ff95=$(stat bare first_frame_ms p95)
prog_ff=$(stat program first_frame_ms median); prog_ff95=$(stat program first_frame_ms p95)
prog_st=$(stat program status_ms median); prog_st95=$(stat program status_ms p95)
bare_rss=$(stat bare rss_kib median); bare_rss95=$(stat bare rss_kib p95)
prog_rss=$(stat program rss_kib median); prog_rss95=$(stat program rss_kib p95)
floor_ms=$(stat floor reply_ms median); floor95=$(stat floor reply_ms p95)

row() { echo "| $1 | $2 | $3 | $4 | $5 | $6 | $7 |"; }
table=$(
  row "figure (bare / program, $runs runs each)" "bare median" "bare p95" "program median" "program p95" "program / bare (median, p95)" "target"
  row "---" "---:" "---:" "---:" "---:" "---:" "---"
  row "first frame, ms from exec" "$(fmt "$bare_ff")" "$(fmt "$bare_ff95")" "$(fmt "$prog_ff")" "$(fmt "$prog_ff95")" \
    "$(ratio "$prog_ff" "$bare_ff"), $(ratio "$prog_ff95" "$bare_ff95")" "<= 1.15"
  row "status on screen, ms from exec" "—" "—" "$(fmt "$prog_st")" "$(fmt "$prog_st95")" \
    "$(ratio "$prog_st" "$floor_ms"), $(ratio "$prog_st95" "$floor95") of the floor" "<= 1.10 of the floor at RTT 50 and 200 (link mode)"
  row "RSS at that moment, MiB" "$(fmt "$bare_rss" 1024)" "$(fmt "$bare_rss95" 1024)" "$(fmt "$prog_rss" 1024)" "$(fmt "$prog_rss95" 1024)" \
    "$(ratio "$prog_rss" "$bare_rss"), $(ratio "$prog_rss95" "$bare_rss95")" "<= 1.45"
  for figure in idle_ticks:"CPU ticks in ${idle_s} s after it" idle_wakeups:"wake-ups in ${idle_s} s after it" \
                idle_frames:"frames drawn in ${idle_s} s after it"; do
    name=${figure%%:*}
    b=$(stat bare "$name" median); b95=$(stat bare "$name" p95)
    p=$(stat program "$name" median); p95v=$(stat program "$name" p95)
    target="—"
    [ "$name" = idle_ticks ] && target="<= bare + 1"
    [ "$name" = idle_frames ] && target="0 (no timer)"
    row "${figure#*:}" "$b" "$b95" "$p" "$p95v" "$(awk -v a="$p" -v b="$b" 'BEGIN {printf "%+g", a-b}') (difference)" "$target"
  done
)
floor_note="Floor of the lookup ($runs runs): bench/bare_get, the same GET with the same libcurl and nothing else, from exec to the whole reply: median $(fmt "$floor_ms") ms, p95 $(fmt "$floor95") ms = $(ratio "$floor_ms" "$bare_ff") of the bare first frame."
after_note="Status on screen minus the floor (medians): $(fmt "$(awk -v a="$prog_st" -v b="$floor_ms" 'BEGIN {print a-b}')") ms."
echo
echo "Machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n1), Qt $(pkg-config --modversion Qt6Core), load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "The bare window's moment is its first frame; the program's is its status on screen."
echo "$floor_note"
echo "$after_note"
echo
echo "$table"
